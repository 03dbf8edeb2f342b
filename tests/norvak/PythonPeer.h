// A server written in Python (a Debian package's module) run by a test as a
// peer: the script prints its port on its first line and serves until killed.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// A python3-websockets server on 127.0.0.1 echoing every message.
constexpr char kWebSocketEchoServer[] =
    "import asyncio, websockets\n"
    "async def echo(ws, path=None):\n"
    "    async for m in ws:\n"
    "        await ws.send(m)\n"
    "async def main():\n"
    "    async with websockets.serve(echo, '127.0.0.1', 0, max_size=None) as s:\n"
    "        print(s.sockets[0].getsockname()[1], flush=True)\n"
    "        await asyncio.Future()\n"
    "asyncio.run(main())\n";

struct PYTHON_PEER {
  pid_t pid = -1;
  int port = 0;

  // False when the script could not start (its module missing).
  bool Start(const char* script, const std::vector<std::string>& arguments = {}) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      std::vector<const char*> argv = {"python3", "-c", script};
      for (const std::string& a : arguments) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      // Debian's interpreter, which has the Debian packages' modules.
      execv("/usr/bin/python3", const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(fds[1]);
    FILE* from = fdopen(fds[0], "r");
    if (!from || fscanf(from, "%d", &port) != 1) port = 0;
    if (from) fclose(from);
    if (port <= 0) Stop();
    return port > 0;
  }
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  ~PYTHON_PEER() { Stop(); }
};
