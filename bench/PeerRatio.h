// The benchmark table followed by the ratios that matter: our time over a
// peer's, measured in the same run. Both sides count processor time, so
// that a busy machine slows neither; against an outside program, whose
// processor time is not ours to count, both count real time. Such a peer may
// have a second run that does only its reading and writing; its time is
// taken off the peer's first, and a peer run may do the operation several
// times over. Our side may likewise have a run of its set-up alone, taken
// off ours. With repetitions (--benchmark_repetitions), each side's
// fastest repetition counts, so that a burst of load on a shared machine
// moves neither. A benchmark that times itself (manual time) reports
// processor time it measured, its own and a peer program's alike.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace PeerRatio {

struct PAIR {
  std::string ours;
  std::string peer;
  bool outside = false;     // the peer is a program of its own
  std::string peerIo = "";  // empty: nothing taken off
  int peerTimes = 1;        // operations in one run of the peer
  std::string group = "";   // pairs of one group end with their geometric mean
  std::string oursIo = "";  // empty: nothing taken off ours
};

class REPORTER : public benchmark::ConsoleReporter {
public:
  explicit REPORTER(std::vector<PAIR> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration && r.iterations > 0) {
        std::pair<double, double> t = {r.real_accumulated_time / double(r.iterations),
                                       r.cpu_accumulated_time / double(r.iterations)};
        auto [at, fresh] = seconds_.emplace(Name(r), t);
        if (!fresh) at->second = {std::min(at->second.first, t.first), std::min(at->second.second, t.second)};
      }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<std::string, std::pair<double, int>> groups;  // sum of logarithms, count
    for (const PAIR& p : pairs_) {
      auto ours = seconds_.find(p.ours), peer = seconds_.find(p.peer);
      if (ours == seconds_.end() || peer == seconds_.end()) continue;
      auto time = [&](const std::pair<double, double>& t) { return p.outside ? t.first : t.second; };
      double theirs = time(peer->second), mine = time(ours->second);
      if (!p.peerIo.empty()) {
        auto io = seconds_.find(p.peerIo);
        if (io == seconds_.end()) continue;
        theirs -= time(io->second);
      }
      if (!p.oursIo.empty()) {
        auto io = seconds_.find(p.oursIo);
        if (io == seconds_.end()) continue;
        mine -= time(io->second);
      }
      theirs /= p.peerTimes;
      if (theirs <= 0 || mine <= 0) continue;
      std::printf("ratio %-22s / %-36s %6.2f  (%.1f ms / %.1f ms, %s time)\n", p.ours.c_str(),
                  (p.peer + (p.peerIo.empty() ? "" : p.oursIo.empty() ? " less I/O" : " less set-up")).c_str(), mine / theirs, mine * 1e3,
                  theirs * 1e3, !p.outside || Manual(p.ours) ? "processor" : "real");
      if (!p.group.empty() && mine > 0) {
        groups[p.group].first += std::log(mine / theirs);
        groups[p.group].second++;
      }
    }
    for (const auto& [group, sum] : groups)
      std::printf("geometric mean of the ratios to %-12s %6.2f  (%d programs)\n", group.c_str(),
                  std::exp(sum.first / sum.second), sum.second);
  }

private:
  // Manual times here are processor times the benchmark measured itself.
  static bool Manual(const std::string& name) { return name.find("/manual_time") != std::string::npos; }

  // The benchmark's name and arguments, without a fixed iteration count.
  // The run's name without the counts a benchmark may fix for itself.
  static std::string Name(const Run& r) {
    std::string name = r.benchmark_name();
    for (const char* fixed : {"/iterations:", "/repeats:"}) {
      const size_t at = name.find(fixed);
      if (at != std::string::npos) name.erase(at, name.find('/', at + 1) - at);
    }
    return name;
  }

  std::vector<PAIR> pairs_;
  std::map<std::string, std::pair<double, double>> seconds_;  // real, processor
};

// The main of a benchmark program that ends with its ratios.
inline int Main(int argc, char** argv, std::vector<PAIR> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  REPORTER reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace PeerRatio
