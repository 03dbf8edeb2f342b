// The data interfaces against node (--jitless) running the same scripts in
// the same run: TextDecoder over 64 MB of mixed UTF-8 (five passes over a
// text of about 13 MB) with TextEncoder making the bytes back; 100,000
// varied addresses parsed with new URL and their href, host and pathname
// read. Our side runs in the headless page; the peer's start-up is timed
// apart and taken off.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "PeerRatio.h"
#include "bindings/HeadlessPage.h"

namespace {

// The scripts log one number each, the same on both sides.
const char* kText =
    "var piece = 'plain ascii text, ' + 'gr\\u00fc\\u00dfe \\u00e9t\\u00e9 ' + '\\u4e2d\\u6587 \\u20ac ' + "
    "'\\ud83d\\ude00 ';"
    "var text = ''; while (text.length < 10000000) text += piece + text.length;"
    "var bytes = new TextEncoder().encode(text), total = 0;"
    "for (var round = 0; round < 5; round++) { var back = new TextDecoder().decode(bytes);"
    "total += new TextEncoder().encode(back).length; }"
    "console.log(total > 60000000 ? 'ok' : 'short ' + total)";
const char* kAddresses =
    "var hosts = ['a.test', 'www.example.test', 'x.y.z.test:8080', '127.0.0.1:81'], n = 0;"
    "for (var i = 0; i < 100000; i++) {"
    "  var u = new URL((i % 5 ? 'dir' + (i % 17) + '/file' + i + '.html?q=' + i + '#f' : '//' + hosts[i % 4] + '/p/' + i),"
    "                  'http://' + hosts[i % 4] + '/base/index.html');"
    "  n += u.href.length + u.host.length + u.pathname.length; }"
    "console.log(n > 0 ? 'ok' : 'none')";

// Both sides run the script inside a function: node reads a file as a
// module whose variables are its own, while a page's top-level variables
// are the window's properties.
std::string Scoped(const char* script) { return std::string("(function () {") + script + "})();"; }

void RunOurs(benchmark::State& state, const char* script) {
  for (auto _ : state) {
    state.PauseTiming();
    auto* page = new HEADLESS_PAGE;
    bool loaded = page->Load("<p>x</p>");
    state.ResumeTiming();
    std::string out = loaded ? page->Run("try {" + Scoped(script) + "} catch (e) { console.log('threw ' + e); }") : "";
    state.PauseTiming();
    delete page;
    state.ResumeTiming();
    if (out != "ok") state.SkipWithError(("unexpected output: " + out).c_str());
  }
}

void BM_OursText(benchmark::State& state) { RunOurs(state, kText); }
void BM_OursAddresses(benchmark::State& state) { RunOurs(state, kAddresses); }
BENCHMARK(BM_OursText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OursAddresses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Runs the script in node from a file of its own (made by mkstemps, so no
// other user's file is followed); true when node ran it to the end.
bool RunPeer(const std::string& script) {
  char path[] = "/tmp/velunor-data-peer-XXXXXX.js";
  int fd = mkstemps(path, 3);
  if (fd < 0) return false;
  std::string text = "const console = { log: function () {} };" + script;
  bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  bool ran = written && std::system(("node --jitless " + std::string(path) + " >/dev/null 2>&1").c_str()) == 0;
  unlink(path);
  return ran;
}

void RunPeer(benchmark::State& state, const char* script) {
  for (auto _ : state)
    if (!RunPeer(script)) state.SkipWithError("node did not run");
}

void BM_PeerText(benchmark::State& state) { RunPeer(state, Scoped(kText).c_str()); }
void BM_PeerAddresses(benchmark::State& state) { RunPeer(state, Scoped(kAddresses).c_str()); }
void BM_PeerStartup(benchmark::State& state) { RunPeer(state, ""); }
BENCHMARK(BM_PeerText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeerAddresses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeerStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv,
                         {{"BM_OursText/real_time", "BM_PeerText/real_time", true, "BM_PeerStartup/real_time"},
                          {"BM_OursAddresses/real_time", "BM_PeerAddresses/real_time", true,
                           "BM_PeerStartup/real_time"}});
}
