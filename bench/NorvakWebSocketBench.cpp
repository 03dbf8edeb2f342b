// WebSocket messages through the protocol library against a python3-websockets
// client, both talking to one python3-websockets echo server that the
// benchmark starts on 127.0.0.1: 10,000 messages of 1 KB sent and echoed
// back. Each side times its own exchange (the client's interpreter start is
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

namespace {
constexpr int kMessages = 10000;
constexpr int kMessageSize = 1024;

const char kEchoServer[] =
    "import asyncio, websockets\n"
    "async def echo(ws, path=None):\n"
    "    async for m in ws:\n"
    "        await ws.send(m)\n"
    "async def main():\n"
    "    async with websockets.serve(echo, '127.0.0.1', 0, max_size=None) as s:\n"
    "        print(s.sockets[0].getsockname()[1], flush=True)\n"
    "        await asyncio.Future()\n"
    "asyncio.run(main())\n";

// Sends the messages while reading the echoes; prints the seconds it took
// and its processor seconds.
const char kClient[] =
    "import asyncio, sys, time, websockets\n"
    "async def main(port, count, size):\n"
    "    async with websockets.connect('ws://127.0.0.1:%d/' % port, max_size=None) as ws:\n"
    "        message = 'x' * size\n"
    "        start, cpu = time.perf_counter(), time.process_time()\n"
    "        async def receive():\n"
    "            for _ in range(count):\n"
    "                await ws.recv()\n"
    "        reader = asyncio.ensure_future(receive())\n"
    "        for _ in range(count):\n"
    "            await ws.send(message)\n"
    "        await reader\n"
    "        print(time.perf_counter() - start, time.process_time() - cpu, flush=True)\n"
    "asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])))\n";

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
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    std::string port = std::to_string(echoServer.port), count = std::to_string(kMessages),
                size = std::to_string(kMessageSize);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      execl("/usr/bin/python3", "python3", "-c", kClient, port.c_str(), count.c_str(), size.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    FILE* from = fdopen(fds[0], "r");
    double seconds = 0, cpu = 0;
    bool read = from && fscanf(from, "%lf %lf", &seconds, &cpu) == 2;
    if (from) fclose(from);
    waitpid(pid, nullptr, 0);
    if (!read || seconds <= 0) {
      state.SkipWithError("the python client failed");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["cpu_s"] = cpu;
    state.counters["msg/s"] = double(kMessages) / seconds;
  }
}
BENCHMARK(BM_PythonWebSocket)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  if (!echoServer.Start(kEchoServer)) {
    fprintf(stderr, "the python3-websockets echo server could not start (tools/install-deps.sh)\n");
    return 1;
  }
  int result = PeerRatio::Main(argc, argv, {{"BM_NorvakWebSocket/manual_time", "BM_PythonWebSocket/manual_time", true}});
  echoServer.Stop();
  return result;
}
