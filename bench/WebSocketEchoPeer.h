// The WebSocket benchmarks' peers, both python3-websockets: an echo server
// on 127.0.0.1 that every side talks to, and a client that sends its
// messages while reading the echoes and times its own exchange (its
// interpreter's start is not counted).
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "PeerRatio.h"
#include "PythonPeer.h"

namespace WebSocketEcho {

constexpr const char* kServer = kWebSocketEchoServer;  // tests/norvak/PythonPeer.h

// Prints the seconds the exchange took and its processor seconds.
constexpr char kClient[] =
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

// Runs the client against the server's port; false when it failed.
inline bool RunPythonClient(int port, int count, int size, double& seconds, double& cpu) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::string portText = std::to_string(port), countText = std::to_string(count), sizeText = std::to_string(size);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execl("/usr/bin/python3", "python3", "-c", kClient, portText.c_str(), countText.c_str(), sizeText.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  FILE* from = fdopen(fds[0], "r");
  seconds = cpu = 0;
  bool read = from && fscanf(from, "%lf %lf", &seconds, &cpu) == 2;
  if (from) fclose(from);
  waitpid(pid, nullptr, 0);
  return read && seconds > 0;
}

// The python client's side of a benchmark: its own timing is the iteration's.
inline void TimePythonClient(benchmark::State& state, int port, int count, int size) {
  for (auto _ : state) {
    double seconds, cpu;
    if (!RunPythonClient(port, count, size, seconds, cpu)) {
      state.SkipWithError("the python client failed");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["cpu_s"] = cpu;
    state.counters["msg/s"] = double(count) / seconds;
  }
}

// Starts the echo server, runs the benchmarks with ours against the python
// client's "BM_PythonWebSocket", and stops the server.
inline int Main(int argc, char** argv, PYTHON_PEER& server, const char* ours) {
  if (!server.Start(kServer)) {
    fprintf(stderr, "the python3-websockets echo server could not start: %s (tools/install-deps.sh)\n", server.error.c_str());
    return 1;
  }
  int result = PeerRatio::Main(argc, argv, {{ours, "BM_PythonWebSocket/manual_time", true}});
  server.Stop();
  return result;
}

}  // namespace WebSocketEcho
