// Script programs of bench/scripts run by our engine in process (the test
// shell with the page host's machine sizes, a fresh machine per run, its
// creation not counted) and by duk and
// jsc --useJIT=false as whole programs, whose start-up on an empty file is
// taken off. Each side counts processor time (ours the thread's, a peer's
// its process's, user and system), so that a busy machine slows neither. Every program prints checksum lines that all three engines must
// agree on; a mismatch fails the run. Lines beginning "# " are measurements
// of the program itself, not compared. A program may name a set-up program
// (its first part alone, such as building its input), whose time each side
// takes off, the peers' start-up with it.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PeerRatio.h"
#include "ShellKit.h"

namespace ScriptPeers {

struct PROGRAM {
  std::string name;
  std::string text;      // the whole script
  std::string setup;     // a program doing only this one's set-up, whose time each side takes off
  bool measured = true;  // false: a set-up program, in no ratio of its own

  PROGRAM(std::string name, std::string text, std::string setup = "", bool measured = true)
      : name(std::move(name)), text(std::move(text)), setup(std::move(setup)), measured(measured) {}
};

struct PEER {
  const char* name;
  std::vector<std::string> argv;  // the program and its options; the script's path follows
};

inline const std::vector<PEER>& Peers() {
  static const std::vector<PEER> peers = {{"duk", {"duk"}}, {"jsc", {"jsc", "--useJIT=false"}}};
  return peers;
}

inline bool gFailed = false;

// Our machines have the page host's sizes (VozuMachineSizes), heap growth
// and marking rate, and the engine's own clock (time), not the shell's processor-time clock, a system
// call that the engine makes at every return.
constexpr sxCreation kMachineSizes = {524288, 1048576, 16000, 16384, 49152, 12288};
constexpr int32_t kHeapGrowthShare = 2;  // the page host's VozuHeapGrowthShare
constexpr int32_t kMarkStepCells = 10;   // the page host's VozuMarkStepCells

// The helper threads our engine's collector may use (0: its default), and
// the cells it marks in steps per cell made (negative: the page host's; 0:
// no steps).
inline int gMarkHelpers = 0;
inline int gMarkStepCells = -1;

inline std::unique_ptr<shell::SHELL> NewShell() {
  auto sh = std::make_unique<shell::SHELL>(600, &kMachineSizes);
  if (sh->the) {
    sh->the->readClock = nullptr;
    sh->the->heapGrowthShare = kHeapGrowthShare;
    sh->the->markHelpers = gMarkHelpers;
    sh->the->markStepCells = gMarkStepCells >= 0 ? gMarkStepCells : kMarkStepCells;
  }
  return sh;
}

// A folder of its own for the scripts and the peers' output; removed at exit.
inline char gFolder[] = "/tmp/velunor-script-peers-XXXXXX";

inline std::string Folder() {
  static bool made = [] {
    if (!mkdtemp(gFolder)) return false;
    atexit([] {
      std::string command = std::string("rm -rf '") + gFolder + "'";
      std::system(command.c_str());
    });
    return true;
  }();
  return made ? gFolder : "/tmp";
}

inline std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(VELUNOR_SOURCE_ROOT) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string WriteScript(const std::string& name, const std::string& text) {
  std::string path = Folder() + "/" + name + ".js";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The lines that must agree: all but the measurements.
inline std::string Checksums(const std::string& output) {
  std::istringstream in(output);
  std::string line, out;
  while (std::getline(in, line))
    if (line.compare(0, 2, "# ") != 0) out += line + "\n";
  return out;
}

// The value of the measurement line "# <key> <value>", or -1.
inline double Measure(const std::string& output, const std::string& key) {
  size_t at = output.find("# " + key + " ");
  return at == std::string::npos ? -1 : std::atof(output.c_str() + at + key.size() + 3);
}

inline bool Installed(const PEER& peer) {
  std::string command = "command -v " + peer.argv[0] + " > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

struct OUTCOME {
  bool ok = false;
  std::string output;
  long peakKilobytes = 0;  // the child's peak resident set
  double seconds = 0;      // the child's processor time, user and system
};

// Runs argv with stdout into a pipe; the child's peak RSS from wait4. With
// no argv, the child runs text in our engine.
inline OUTCOME RunChild(const std::vector<std::string>& argv, const std::string& text = "") {
  OUTCOME outcome;
  int pipes[2];
  if (pipe(pipes) != 0) return outcome;
  fflush(stdout);
  pid_t child = fork();
  if (child < 0) return outcome;
  if (child == 0) {
    close(pipes[0]);
    dup2(pipes[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (argv.empty()) {
      auto sh = NewShell();
      bool ok = sh->the && sh->Run(text);
      if (write(1, sh->output.data(), sh->output.size()) < 0) ok = false;
      _exit(ok ? 0 : 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipes[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(pipes[0], buffer, sizeof(buffer))) > 0;) outcome.output.append(buffer, size_t(n));
  close(pipes[0]);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) == child) {
    outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.peakKilobytes = usage.ru_maxrss;
    outcome.seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return outcome;
}

inline double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline std::vector<std::string> With(const PEER& peer, const std::string& path) {
  std::vector<std::string> argv = peer.argv;
  argv.push_back(path);
  return argv;
}

// Our output of each program, from its first run.
inline std::map<std::string, std::string>& OurOutputs() {
  static std::map<std::string, std::string> outputs;
  return outputs;
}

inline void Mismatch(benchmark::State& state, const std::string& who, const std::string& name, const std::string& theirs) {
  gFailed = true;
  std::fprintf(stderr, "%s: %s printed\n%swhere velunor printed\n%s", name.c_str(), who.c_str(), theirs.c_str(),
               Checksums(OurOutputs()[name]).c_str());
  state.SkipWithError("checksums differ");
}

inline void RunOurs(benchmark::State& state, const PROGRAM& program) {
  std::u16string text = shell::FromUtf8(program.text);
  for (auto _ : state) {
    auto sh = NewShell();
    const double start = ThreadSeconds();
    bool ok = sh->the && sh->Run(text);
    state.SetIterationTime(ThreadSeconds() - start);
    OurOutputs()[program.name] = sh->output;
    if (!ok) {
      gFailed = true;
      std::fprintf(stderr, "%s: %s\n", program.name.c_str(), sh->error.c_str());
      state.SkipWithError("script failed");
      break;
    }
  }
}

inline void RunPeer(benchmark::State& state, const PEER& peer, const std::string& name, const std::string& path,
                    bool compare) {
  if (!Installed(peer)) {
    state.SkipWithError((peer.argv[0] + " not installed").c_str());
    return;
  }
  OUTCOME outcome;
  for (auto _ : state) {
    outcome = RunChild(With(peer, path));
    state.SetIterationTime(outcome.seconds);
  }
  if (!compare) return;
  if (!outcome.ok) {
    gFailed = true;
    state.SkipWithError("peer failed");
  } else if (Checksums(outcome.output) != Checksums(OurOutputs()[name])) {
    Mismatch(state, peer.name, name, Checksums(outcome.output));
  }
}

// Registers each program for our engine and each peer, the peers' start-up,
// and returns the pairs whose ratios end the report, grouped by peer.
inline std::vector<PeerRatio::PAIR> Register(const std::vector<PROGRAM>& programs) {
  std::vector<PeerRatio::PAIR> pairs;
  const std::string empty = WriteScript("empty", "");
  for (const PEER& peer : Peers())
    benchmark::RegisterBenchmark(("startup/" + std::string(peer.name)).c_str(),
                                 [&peer, empty](benchmark::State& s) { RunPeer(s, peer, "", empty, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
  for (const PROGRAM& program : programs) {
    const std::string path = WriteScript(program.name, program.text);
    benchmark::RegisterBenchmark((program.name + "/velunor").c_str(),
                                 [program](benchmark::State& s) { RunOurs(s, program); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    for (const PEER& peer : Peers()) {
      benchmark::RegisterBenchmark((program.name + "/" + peer.name).c_str(),
                                   [&peer, name = program.name, path](benchmark::State& s) {
                                     RunPeer(s, peer, name, path, true);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(1);
      if (!program.measured) continue;
      // Manual times stand in the real-time column; a set-up run holds the peer's start-up.
      const std::string base = program.setup.empty() ? "startup" : program.setup;
      pairs.push_back({program.name + "/velunor/manual_time", program.name + "/" + peer.name + "/manual_time", true,
                       base + "/" + peer.name + "/manual_time", 1, peer.name,
                       program.setup.empty() ? "" : program.setup + "/velunor/manual_time"});
    }
  }
  return pairs;
}

// Ratios, then failure when any checksum differed or any run failed.
inline int Main(int argc, char** argv, const std::vector<PeerRatio::PAIR>& pairs) {
  PeerRatio::Main(argc, argv, pairs);
  if (gFailed) std::fprintf(stderr, "FAILED: a program failed or the engines' checksums differ\n");
  return gFailed ? 1 : 0;
}

}  // namespace ScriptPeers
