// Octane (../shared/suites/octane: base.js and eight programs) run by our
// engine (the test shell with the page host's machine sizes, in a child
// process of its own) and by duk and jsc --useJIT=false, one after the other
// in the same run. Each program is base.js, the program and a driver that
// prints "<name>: <score>" for each benchmark; Octane scores by real time
// (higher is better), so a busy machine lowers every side alike. With
// repetitions each side keeps its best score. The end of the report gives
// the scores, their geometric mean per engine, and ours over each peer's,
// then each program's peak memory per engine (the child's peak resident set,
// the largest of the repetitions) and ours over each peer's.
// Any program that fails or prints an error fails the run. VELUNOR_OCTANE
// names another folder holding the programs.
#include <cmath>
#include <map>

#include "ScriptPeers.h"

namespace {

constexpr const char* kOctaneFolder = "../shared/suites/octane/";  // from the source root
const char* const kPrograms[] = {"richards", "deltablue", "crypto",       "raytrace",
                                 "earley-boyer", "regexp", "splay", "navier-stokes"};

// Runs every benchmark of the loaded programs and prints their scores.
constexpr const char* kDriver = R"(
var octaneFailed = false;
BenchmarkSuite.RunSuites({
  NotifyResult: function (name, result) { print(name + ': ' + result); },
  NotifyError: function (name, error) { print(name + ': ' + error); octaneFailed = true; },
  NotifyScore: function (score) { print('Score: ' + score); }
});
if (octaneFailed) print('FAILED');
)";

// name -> engine -> best score.
std::map<std::string, std::map<std::string, double>> gScores;
// program -> engine -> largest peak resident set, MB.
std::map<std::string, std::map<std::string, double>> gPeaks;
std::vector<std::string> gEngines = {"velunor"};

std::string ProgramText(const std::string& name) {
  const char* other = std::getenv("VELUNOR_OCTANE");
  const std::string folder =
      other ? std::string(other) + "/" : std::string(VELUNOR_SOURCE_ROOT) + "/" + kOctaneFolder;
  auto read = [&](const std::string& file) {
    std::ifstream in(folder + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  return read("base.js") + "\n" + read(name + ".js") + "\n" + kDriver;
}

// The scores a run printed: "<benchmark>: <number>" lines but "Score".
std::map<std::string, double> Scores(const std::string& output) {
  std::map<std::string, double> scores;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(": ");
    if (colon == std::string::npos || line.compare(0, colon, "Score") == 0) continue;
    char* end = nullptr;
    double value = std::strtod(line.c_str() + colon + 2, &end);
    if (end && *end == '\0' && value > 0) scores[line.substr(0, colon)] = value;
  }
  return scores;
}

void BM_Octane(benchmark::State& state, const std::string& program, const std::string& engine) {
  const std::string text = ProgramText(program);
  std::vector<std::string> argv;
  if (engine != "velunor") {
    const ScriptPeers::PEER* peer = nullptr;
    for (const ScriptPeers::PEER& p : ScriptPeers::Peers())
      if (engine == p.name) peer = &p;
    if (!peer || !ScriptPeers::Installed(*peer)) {
      state.SkipWithError((engine + " not installed").c_str());
      return;
    }
    argv = ScriptPeers::With(*peer, ScriptPeers::WriteScript("octane-" + program, text));
  }
  ScriptPeers::OUTCOME outcome;
  for (auto _ : state) outcome = ScriptPeers::RunChild(argv, argv.empty() ? text : "");
  std::map<std::string, double> scores = Scores(outcome.output);
  if (!outcome.ok || scores.empty() || outcome.output.find("FAILED") != std::string::npos) {
    ScriptPeers::gFailed = true;
    std::fprintf(stderr, "%s on %s failed:\n%s\n", program.c_str(), engine.c_str(), outcome.output.c_str());
    state.SkipWithError("program failed");
    return;
  }
  for (const auto& [name, score] : scores) {
    double& best = gScores[name][engine];
    best = std::max(best, score);
    state.counters[name] = score;
  }
  double& peak = gPeaks[program][engine];
  peak = std::max(peak, outcome.peakKilobytes / 1024.0);
  state.counters["peak_MB"] = outcome.peakKilobytes / 1024.0;
}

double GeometricMean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += std::log(v);
  return values.empty() ? 0 : std::exp(sum / double(values.size()));
}

void PrintHeader(const char* title) {
  std::printf("\n%s\n%-16s", title, "benchmark");
  for (const std::string& e : gEngines) std::printf(" %10s", e.c_str());
  for (size_t i = 1; i < gEngines.size(); i++) std::printf("  %s/%s", gEngines[0].c_str(), gEngines[i].c_str());
  std::printf("\n");
}

// One row: each engine's figure ("-" where it has none) and ours over each
// peer's; answers whether every engine has one.
bool PrintRow(const std::string& name, const std::map<std::string, double>& byEngine, int decimals) {
  std::printf("%-16s", name.c_str());
  bool complete = true;
  for (const std::string& e : gEngines) {
    auto at = byEngine.find(e);
    if (at == byEngine.end()) {
      complete = false;
      std::printf(" %10s", "-");
    } else {
      std::printf(" %10.*f", decimals, at->second);
    }
  }
  auto ours = byEngine.find(gEngines[0]);
  for (size_t i = 1; i < gEngines.size(); i++) {
    auto theirs = byEngine.find(gEngines[i]);
    if (ours != byEngine.end() && theirs != byEngine.end() && theirs->second > 0)
      std::printf("  %*.2f", int(gEngines[0].size() + gEngines[i].size() + 1), ours->second / theirs->second);
  }
  std::printf("\n");
  return complete;
}

void PrintScores() {
  PrintHeader("Octane scores (best of the repetitions; higher is better)");
  std::map<std::string, std::vector<double>> all;  // per engine, over the benchmarks every engine ran
  for (const auto& [name, byEngine] : gScores)
    if (PrintRow(name, byEngine, 0))
      for (const std::string& e : gEngines) all[e].push_back(byEngine.at(e));
  std::map<std::string, double> means;
  for (const std::string& e : gEngines) means[e] = GeometricMean(all[e]);
  PrintRow("geometric mean", means, 0);
  PrintHeader("Peak memory, MB (the largest of the repetitions; lower is better)");
  for (const auto& [program, byEngine] : gPeaks) PrintRow(program, byEngine, 1);
}

}  // namespace

int main(int argc, char** argv) {
  for (const ScriptPeers::PEER& peer : ScriptPeers::Peers()) gEngines.push_back(peer.name);
  for (const char* program : kPrograms)
    for (const std::string& engine : gEngines)
      benchmark::RegisterBenchmark((std::string(program) + "/" + engine).c_str(),
                                   [program = std::string(program), engine](benchmark::State& s) {
                                     BM_Octane(s, program, engine);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintScores();
  if (ScriptPeers::gFailed) std::fprintf(stderr, "FAILED: a program failed\n");
  return ScriptPeers::gFailed ? 1 : 0;
}
