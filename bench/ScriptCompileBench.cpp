// Compile time (mean of 20 runs) of a large generated ES5 script (about 10 MB: functions with
// loops, literals, closures and try/catch): the whole compiler behind
// fxParseScript against duktape's compile-only run (duk -c) and jsc
// --useJIT=false calling checkSyntax on the same file (it reads function
// bodies lazily: a parse-only floor), each one's start-up on an empty file
// taken off.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "PeerRatio.h"
#include "Script.h"

namespace {

// The text is built on the first call and kept for the life of the process, so our compiler and
// the file written for the peers get the same bytes. Callers ask for it before their timed loops,
// which keeps the generating out of the measurements.
const std::string& Source() {
  static std::string text = [] {
    std::string out;
    char buffer[1024];
    // The size is tested before each pair of functions is added, so the text ends on a complete
    // function, a little past 10,485,760 bytes.
    for (int i = 0; out.size() < 10 * 1024 * 1024; i++) {
      // All five %d take i, giving every pair its own names; %% yields the script's single %. The
      // buffer must hold a whole pair, about 500 bytes now, since snprintf would cut a longer one
      // and break the syntax.
      std::snprintf(buffer, sizeof(buffer),
                    "function f%d(a, b) {\n"
                    "  var total = 0, list = [1, 2.5, 'three', null, true], table = {x: %d, y: 'f%d', z: [a, b]};\n"
                    "  for (var i = 0; i < a; i++) {\n"
                    "    if (list[i %% 5] === b) { total += i * 2; } else { total -= table.x; }\n"
                    "  }\n"
                    "  try { total = helper%d(total, function (v) { return v + a - b; }); }\n"
                    "  catch (e) { total = -1; }\n"
                    "  while (total > 1000) total = total / 3 | 0;\n"
                    "  return function () { return total + table.y.length; };\n"
                    "}\n"
                    "function helper%d(x, g) { switch (x & 3) { case 0: return g(x); default: return x; } }\n",
                    i, i, i, i, i);
      out += buffer;
    }
    return out;
  }();
  return text;
}

// A folder of its own holding the two files; removed at exit.
char gFolder[] = "/tmp/velunor-compile-bench-XXXXXX";

std::string Folder() {
  static bool made = [] {
    // mkdtemp replaces the X's in gFolder itself, so the array must be writable.
    if (!mkdtemp(gFolder)) return false;
    std::string name = gFolder;
    // Each temporary stream closes at the end of its statement, so the files are complete before a
    // peer starts.
    std::ofstream(name + "/large.js") << Source();
    std::ofstream(name + "/empty.js") << "";
    // jsc runs this one-line script, which only checks large.js and does not execute it.
    std::ofstream(name + "/check-large.js") << "checkSyntax('" << name << "/large.js');\n";
    std::ofstream(name + "/check-empty.js") << "checkSyntax('" << name << "/empty.js');\n";
    // atexit takes a plain function, so the lambda can capture nothing and reads the folder's name
    // from the global.
    atexit([] {
      std::string command = std::string("rm -rf '") + gFolder + "'";
      std::system(command.c_str());
    });
    return true;
  }();
  return made ? gFolder : "/tmp";
}

void BM_Velunor_Compile(benchmark::State& state) {
  const std::string& text = Source();
  // Widening byte by byte is right only because the generated text is pure ASCII. Like the machine
  // below, it is made once, outside the timed loop.
  std::u16string units(text.begin(), text.end());
  sxMachine* the = fxCreateMachine(65536, 65536, 4096, 1024, 4096, 2048);
  if (!the) {
    state.SkipWithError("no machine");
    return;
  }
  for (auto _ : state) {
    sxScript* script = fxParseScript(the, 0, units.data(), int32_t(units.size()), 0);
    if (!script) state.SkipWithError("no script");
    // Freeing is inside the timed loop and counts towards the result; it also keeps 20 compiled
    // scripts from piling up.
    fxDeleteScript(script);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  fxDeleteMachine(the);
}
BENCHMARK(BM_Velunor_Compile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The time covers the shell and the whole duk process. Building the command calls Folder, so the
// files exist before the loop, and a missing duk is caught first, or the shell's quick failure
// would be taken for a compile time.
void RunDuk(benchmark::State& state, const char* file) {
  std::string command = "duk -c '" + Folder() + "/out.bin' '" + Folder() + "/" + file + "' > /dev/null 2>&1";
  if (std::system("command -v duk > /dev/null 2>&1") != 0) {
    state.SkipWithError("duk not installed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}

void BM_Duktape_Compile(benchmark::State& state) { RunDuk(state, "large.js"); }
BENCHMARK(BM_Duktape_Compile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Duktape_Startup(benchmark::State& state) { RunDuk(state, "empty.js"); }
BENCHMARK(BM_Duktape_Startup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void RunJsc(benchmark::State& state, const char* file) {
  std::string command = "jsc --useJIT=false '" + Folder() + "/" + file + "' > /dev/null 2>&1";
  if (std::system("command -v jsc > /dev/null 2>&1") != 0) {
    state.SkipWithError("jsc not installed");
    return;
  }
  // The exit status is checked on every run, so a run that failed is not reported as a fast one.
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("jsc failed");
}

void BM_Jsc_CheckSyntax(benchmark::State& state) { RunJsc(state, "check-large.js"); }
BENCHMARK(BM_Jsc_CheckSyntax)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Jsc_Startup(benchmark::State& state) { RunJsc(state, "check-empty.js"); }
BENCHMARK(BM_Jsc_Startup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // Each row names our benchmark, the peer's, and the empty-file run to be taken off the peer's
  // time.
  return PeerRatio::Main(argc, argv,
                         {{"BM_Velunor_Compile/real_time", "BM_Duktape_Compile/real_time", true, "BM_Duktape_Startup/real_time"},
                          {"BM_Velunor_Compile/real_time", "BM_Jsc_CheckSyntax/real_time", true, "BM_Jsc_Startup/real_time"}});
}
