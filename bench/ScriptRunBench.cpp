// The script interpreter against duk and jsc --useJIT=false on the same
// programs (bench/scripts: recursion, trees, dispatch, numeric, closures,
// sorting), each printing checksums the three engines must agree on; ratios
// per program and their geometric mean. The collector: 10^6 live objects
// kept while garbage is made (bench/scripts/gc.js), peak resident set and
// the longest pause the program saw, ours against duk's, each in a process
// of its own (an empty script's peak taken off). Ours runs three times: as
// a machine is made (helper threads, marking in steps above a heap size),
// alone stopping the world, and alone marking in steps between allocations.
#include <algorithm>

#include "ScriptPeers.h"

namespace {

using ScriptPeers::OUTCOME;
using ScriptPeers::RunChild;

struct COLLECTOR {
  double peakMegabytes = 0;   // fastest repetition's values: the least of each
  double pauseMilliseconds = 0;
  double baseMegabytes = 0;   // an empty script's peak
  bool seen = false;
};
std::map<std::string, COLLECTOR> gCollector;

void Keep(const std::string& who, const OUTCOME& run, const OUTCOME& empty) {
  COLLECTOR& c = gCollector[who];
  double peak = run.peakKilobytes / 1024.0, pause = ScriptPeers::Measure(run.output, "pause");
  c.peakMegabytes = c.seen ? std::min(c.peakMegabytes, peak) : peak;
  c.pauseMilliseconds = c.seen ? std::min(c.pauseMilliseconds, pause) : pause;
  c.baseMegabytes = empty.peakKilobytes / 1024.0;
  c.seen = true;
}

void BM_Collector(benchmark::State& state, const std::string& who) {
  const std::string text = ScriptPeers::ReadSource("bench/scripts/gc.js");
  const std::string path = ScriptPeers::WriteScript("gc", text), empty = ScriptPeers::WriteScript("empty", "");
  std::vector<std::string> peer, peerEmpty;
  ScriptPeers::gMarkHelpers = who == "velunor" ? 0 : -1;
  ScriptPeers::gMarkStepCells = who == "velunor" ? -1 : who == "velunor-steps" ? int(SX_MARK_STEP_CELLS) : 0;
  if (who.rfind("velunor", 0) != 0) {
    peer = {who, path};
    peerEmpty = {who, empty};
    if (!ScriptPeers::Installed({"", {who}})) {
      state.SkipWithError("peer not installed");
      return;
    }
  }
  OUTCOME run, none;
  for (auto _ : state) run = RunChild(peer, text);
  none = RunChild(peerEmpty, "");
  if (!run.ok || ScriptPeers::Measure(run.output, "pause") < 0) {
    ScriptPeers::gFailed = true;
    state.SkipWithError("collector program failed");
    return;
  }
  static std::string first;
  if (first.empty()) first = ScriptPeers::Checksums(run.output);
  if (ScriptPeers::Checksums(run.output) != first) {
    ScriptPeers::gFailed = true;
    state.SkipWithError("checksums differ");
    return;
  }
  Keep(who, run, none);
  state.counters["peak_MB"] = run.peakKilobytes / 1024.0;
  state.counters["empty_MB"] = none.peakKilobytes / 1024.0;
  state.counters["pause_ms"] = ScriptPeers::Measure(run.output, "pause");
}
BENCHMARK_CAPTURE(BM_Collector, velunor, std::string("velunor"))->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Collector, velunor_alone, std::string("velunor-alone"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Collector, velunor_steps, std::string("velunor-steps"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Collector, duk, std::string("duk"))->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  std::vector<ScriptPeers::PROGRAM> programs;
  for (const char* name : {"recursion", "trees", "dispatch", "numeric", "closures", "sorting"})
    programs.push_back({name, ScriptPeers::ReadSource(std::string("bench/scripts/") + name + ".js")});
  int status = ScriptPeers::Main(argc, argv, ScriptPeers::Register(programs));
  auto ours = gCollector.find("velunor"), duk = gCollector.find("duk");
  if (ours != gCollector.end() && duk != gCollector.end()) {
    const COLLECTOR &a = ours->second, &b = duk->second;
    std::printf("collector: peak %.1f MB (%.1f over an empty script) against duk's %.1f MB (%.1f), ratio %.2f; "
                "longest pause %.0f ms against %.0f ms\n",
                a.peakMegabytes, a.peakMegabytes - a.baseMegabytes, b.peakMegabytes, b.peakMegabytes - b.baseMegabytes,
                (a.peakMegabytes - a.baseMegabytes) / std::max(0.1, b.peakMegabytes - b.baseMegabytes),
                a.pauseMilliseconds, b.pauseMilliseconds);
    auto alone = gCollector.find("velunor-alone");
    if (alone != gCollector.end())
      std::printf("collector without helper threads: peak %.1f MB, longest pause %.0f ms\n",
                  alone->second.peakMegabytes, alone->second.pauseMilliseconds);
    auto steps = gCollector.find("velunor-steps");
    if (steps != gCollector.end())
      std::printf("collector marking in steps: peak %.1f MB, longest pause %.0f ms\n",
                  steps->second.peakMegabytes, steps->second.pauseMilliseconds);
  }
  return status;
}
