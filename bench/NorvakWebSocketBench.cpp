// WebSocket messages through the protocol library against a python3-websockets
// client, both talking to one python3-websockets echo server that the
// benchmark starts on 127.0.0.1 (WebSocketEchoPeer.h): 10,000 messages of
// 1 KB sent and echoed back. Each side times its own exchange (the client's interpreter start is
// not counted); the processor seconds of each client are counters.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "HTAnchor.h"
#include "HTAtom.h"
#include "HTLib.h"
#include "HTNet.h"
#include "HTProtocol.h"
#include "HTRequest.h"
#include "HTUtils.h"
#include "HTWebSocket.h"
#include "NorvakBenchSupport.h"
#include "PeerRatio.h"
#include "PollLoop.h"
#include "PythonPeer.h"
#include "WebSocketEchoPeer.h"

namespace {
constexpr int kMessages = 10000;
constexpr int kMessageSize = 1024;

PYTHON_PEER echoServer;

void BM_NorvakWebSocket(benchmark::State& state) {
  for (auto _ : state) {
    NorvakBench::SESSION session;
    LOOP& loop = session.loop;
    NorvakBench::COUNTER echoed;
    HTRequest* r = HTRequest_new();
    HTRequest_setInputStream(r, &echoed.base);
    std::string address = "ws://127.0.0.1:" + std::to_string(echoServer.port) + "/";
    HTRequest_setNominalAddress(r, address.c_str());
    HTRequest_addConnection(r, "Upgrade", "");
    HTRequest_addExtraHeader(r, "Upgrade", "websocket");
    HTRequest_addExtraHeader(r, "Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
    HTRequest_addExtraHeader(r, "Sec-WebSocket-Version", "13");
    HTAnchor* entity = HTAnchor_new();
    HTAnchor_setFormat(entity, HTAtom_for("text/plain"));
    HTRequest_setEntityAnchor(r, entity);
    HTLaunch(r, 0);
    loop.RunUntil([&] { return session.ended || HTFramedSender_is(HTRequest_outputStream(r)); });
    if (session.ended) {
      state.SkipWithError("no upgrade");
      break;
    }
    std::string message(kMessageSize, 'x');
    auto start = std::chrono::steady_clock::now();
    double cpu = NorvakBench::ProcessorSeconds();
    for (int i = 0; i < kMessages; i++) {
      // A full channel: the loop runs until the same message goes out.
      loop.RunUntil([&] {
        return HTStream_write(HTRequest_outputStream(r), message.data(), int(message.size())) != HT_WOULD_BLOCK;
      });
    }
    int64_t total = int64_t(kMessages) * kMessageSize;
    loop.RunUntil([&] { return echoed.bytes >= total || session.ended; });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["cpu_s"] = NorvakBench::ProcessorSeconds() - cpu;
    state.counters["msg/s"] = double(kMessages) / seconds;
    if (echoed.bytes != total) state.SkipWithError("short echo");
    HTFramedSender_sendClose(HTRequest_outputStream(r), WS_CLOSE_NORMAL);
    loop.RunUntil([&] { return session.ended != 0; });
    HTRequest_setInputStream(r, nullptr);
    session.Stop(r);
  }
}
BENCHMARK(BM_NorvakWebSocket)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PythonWebSocket(benchmark::State& state) {
  WebSocketEcho::TimePythonClient(state, echoServer.port, kMessages, kMessageSize);
}
BENCHMARK(BM_PythonWebSocket)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) { return WebSocketEcho::Main(argc, argv, echoServer, "BM_NorvakWebSocket/manual_time"); }
