// WebSocket echoes from a page's script against a python3-websockets client:
// a headless page whose requests go through the network engine opens a
// WebSocket to the python3-websockets echo server the benchmark starts on
// 127.0.0.1 (WebSocketEchoPeer.h), sends 10,000 messages of 1 KB as soon as
// it is open and counts the echoes; the client does the same. Each side times
// its own exchange, from the open socket to the last echo (the handshake and
// the interpreters' starts are not counted); the processor seconds of each
// are counters.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "EngineBenchSupport.h"
#include "NetPage.h"
#include "PeerRatio.h"
#include "PythonPeer.h"
#include "WebSocketEchoPeer.h"

namespace {
constexpr int kMessages = 10000;
constexpr int kMessageSize = 1024;

PYTHON_PEER echoServer;

// mark(): the script's marks, on this program's clock.
std::vector<std::chrono::steady_clock::time_point> marks;
void Mark(sxMachine*) { marks.push_back(std::chrono::steady_clock::now()); }

const char kScript[] =
    "var ws = new WebSocket(ADDRESS), message = 'x'.repeat(SIZE), echoed = 0, bytes = 0;"
    "ws.onopen = function () { mark(); for (var i = 0; i < COUNT; i++) ws.send(message); };"
    "ws.onmessage = function (e) { bytes += e.data.length; if (++echoed === COUNT) { mark(); ws.close(); } };"
    "ws.onerror = function () { console.log('error'); };"
    "ws.onclose = function () { console.log(echoed, bytes); done(); };";

void BM_PageWebSocket(benchmark::State& state) {
  for (auto _ : state) {
    NorvakBench::ENGINE rig;
    if (!rig.Start()) {
      state.SkipWithError("the network engine did not start");
      break;
    }
    std::string log;
    bool ended;
    double cpu;
    {
      NET_PAGE page;
      page.engine = &rig.engine;
      page.origin = "http://127.0.0.1:" + std::to_string(echoServer.port);
      page.address = page.origin + "/page.html";
      page.Load("<p>x</p>");
      page.AddGlobalFunction(u"done", [](sxMachine* the) { HEADLESS_PAGE::Of(the)->console += u"<done>\n"; }, 0);
      page.AddGlobalFunction(u"mark", Mark, 0);
      marks.clear();
      std::string script = "var ADDRESS = 'ws://127.0.0.1:" + std::to_string(echoServer.port) +
                           "/', SIZE = " + std::to_string(kMessageSize) + ", COUNT = " + std::to_string(kMessages) +
                           ";" + kScript;
      cpu = NorvakBench::ProcessorSeconds();
      ended = page.RunUntilDone(script, log);
      cpu = NorvakBench::ProcessorSeconds() - cpu;
      page.host.Free();
    }
    rig.Stop();
    std::string expected = std::to_string(kMessages) + " " + std::to_string(kMessages * kMessageSize) + "\n";
    if (!ended || log != expected || marks.size() != 2) {
      state.SkipWithError(("unexpected log: " + log).c_str());
      break;
    }
    double seconds = std::chrono::duration<double>(marks[1] - marks[0]).count();
    state.SetIterationTime(seconds);
    state.counters["cpu_s"] = cpu;
    state.counters["msg/s"] = double(kMessages) / seconds;
  }
}
BENCHMARK(BM_PageWebSocket)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PythonWebSocket(benchmark::State& state) {
  WebSocketEcho::TimePythonClient(state, echoServer.port, kMessages, kMessageSize);
}
BENCHMARK(BM_PythonWebSocket)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) { return WebSocketEcho::Main(argc, argv, echoServer, "BM_PageWebSocket/manual_time"); }
