// The node bindings against node (--jitless) with jsdom running the same
// scripts on the same generated document in the same run: 10,000
// appendChild of new elements; an index loop over getElementsByTagName('div')
// at 10,000 and at 20,000 elements (the time must about double, not
// quadruple); 100 querySelectorAll('.c'). Our side runs in the headless
// page; the peer is a program of its own, so both count real time, and the
// peer's start-up (node, jsdom, the document) is timed apart and taken off.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "JsdomPeer.h"
#include "PeerRatio.h"
#include "bindings/HeadlessPage.h"

namespace {

// A document of n divs, every third of class c, under one body.
std::string Document(int n) {
  std::string html = "<div id=root>";
  for (int i = 0; i < n; i++) html += i % 3 == 0 ? "<div class=c></div>" : "<div></div>";
  return html + "</div>";
}

const char* kAppend =
    "var root = document.getElementById('root'); for (var i = 0; i < 10000; i++) root.appendChild(document.createElement('p'));"
    "console.log(root.childNodes.length)";
const char* kLoop =
    "var list = document.getElementsByTagName('div'), n = 0;"
    "for (var i = 0; i < list.length; i++) if (list[i]) n++; console.log(n)";
// The document workload: 10^5 elements made, given attributes, read back and
// appended; every hundredth found by id and matched; then 1 MB of markup.
const char* kDocument =
    "var root = document.getElementById('root'), hits = 0;"
    "for (var i = 0; i < 100000; i++) { var e = document.createElement('div'); e.setAttribute('id', 'e' + i);"
    " e.setAttribute('data-n', String(i)); if (e.getAttribute('data-n') === String(i)) hits++; root.appendChild(e); }"
    "for (var i = 0; i < 100000; i += 100) if (document.getElementById('e' + i).matches('div[data-n]')) hits++;"
    "var markup = ''; while (markup.length < 1048576) markup += '<p class=x>text</p>';"
    "root.innerHTML = markup; console.log(hits, root.childNodes.length)";
const char* kQuery =
    "var total = 0; for (var i = 0; i < 100; i++) total += document.querySelectorAll('.c').length; console.log(total)";

void RunOurs(benchmark::State& state, int elements, const char* script, const std::string& expected) {
  for (auto _ : state) {
    state.PauseTiming();
    auto* page = new HEADLESS_PAGE;
    bool loaded = page->Load(Document(elements));
    state.ResumeTiming();
    std::string out = loaded ? page->Run(script) : "";
    state.PauseTiming();
    delete page;
    state.ResumeTiming();
    if (out != expected) state.SkipWithError(("unexpected output: " + out).c_str());
  }
}

void BM_OursAppend(benchmark::State& state) { RunOurs(state, 10000, kAppend, "20000"); }
void BM_OursLoop10k(benchmark::State& state) { RunOurs(state, 10000, kLoop, "10001"); }
void BM_OursLoop20k(benchmark::State& state) { RunOurs(state, 20000, kLoop, "20001"); }
void BM_OursQuery(benchmark::State& state) { RunOurs(state, 10000, kQuery, std::to_string(100 * 3334)); }
void BM_OursDocument(benchmark::State& state) { RunOurs(state, 0, kDocument, "101000 55189"); }
BENCHMARK(BM_OursDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OursAppend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OursLoop10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OursLoop20k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OursQuery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- the peer ------------------------------------------------------------------

std::string PeerSetup(int elements) {
  return "const { JSDOM } = require('jsdom');"
         "let html = '<div id=root>'; for (let i = 0; i < " + std::to_string(elements) + "; i++)"
         " html += i % 3 == 0 ? '<div class=c></div>' : '<div></div>';"
         "const dom = new JSDOM('<!DOCTYPE html>' + html + '</div>');"
         "const window = dom.window, document = window.document;"
         "const console = { log: function () {} };";
}

bool RunPeer(const std::string& script) { return RunJsdomPeer(script, "/tmp/velunor-bindings-peer.js"); }

void RunPeer(benchmark::State& state, int elements, const char* script) {
  for (auto _ : state)
    if (!RunPeer(PeerSetup(elements) + script)) state.SkipWithError("node with jsdom did not run");
}

void BM_PeerAppend(benchmark::State& state) { RunPeer(state, 10000, kAppend); }
void BM_PeerLoop10k(benchmark::State& state) { RunPeer(state, 10000, kLoop); }
void BM_PeerLoop20k(benchmark::State& state) { RunPeer(state, 20000, kLoop); }
void BM_PeerQuery(benchmark::State& state) { RunPeer(state, 10000, kQuery); }
void BM_PeerDocument(benchmark::State& state) { RunPeer(state, 0, kDocument); }
void BM_PeerStartup0(benchmark::State& state) { RunPeer(state, 0, ""); }
BENCHMARK(BM_PeerDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeerStartup0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_PeerStartup10k(benchmark::State& state) { RunPeer(state, 10000, ""); }
void BM_PeerStartup20k(benchmark::State& state) { RunPeer(state, 20000, ""); }
BENCHMARK(BM_PeerAppend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeerLoop10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeerLoop20k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeerQuery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeerStartup10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeerStartup20k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return PeerRatio::Main(
      argc, argv,
      {{"BM_OursDocument/real_time", "BM_PeerDocument/real_time", true, "BM_PeerStartup0/real_time"},
       {"BM_OursAppend/real_time", "BM_PeerAppend/real_time", true,
        "BM_PeerStartup10k/real_time"},
       {"BM_OursLoop10k/real_time", "BM_PeerLoop10k/real_time", true,
        "BM_PeerStartup10k/real_time"},
       {"BM_OursLoop20k/real_time", "BM_PeerLoop20k/real_time", true,
        "BM_PeerStartup20k/real_time"},
       {"BM_OursQuery/real_time", "BM_PeerQuery/real_time", true,
        "BM_PeerStartup10k/real_time"}});
}
