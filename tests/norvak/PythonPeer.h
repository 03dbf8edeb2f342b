// A server written in Python (a Debian package's module) run by a test as a
// peer: the script prints its port on its first line and serves until killed.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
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
  // Generous limits on the monotonic clock: a loaded machine starts the
  // interpreter in seconds, a broken one never prints its port.
  int startSeconds = 120;
  int stopSeconds = 20;  // after SIGTERM, before SIGKILL

  pid_t pid = -1;
  int port = 0;
  std::string error;  // why Start failed, with what the server wrote to stderr

  // False when the script did not print its port in time (its module
  // missing, the server failing); `error` says why.
  bool Start(const char* script, const std::vector<std::string>& arguments = {}) {
    Stop();
    port = 0;
    error.clear();
    // Everything the child needs is made before the fork: a child of a
    // threaded program only execs.
    std::vector<const char*> argv = {"python3", "-c", script};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // The server's stderr goes to an unlinked file, which never fills up
    // and is read back on failure.
    char errName[] = "/tmp/python-peer-XXXXXX";
    int errFd = mkostemp(errName, O_CLOEXEC);
    if (errFd < 0) return Fail("no file for the server's stderr");
    unlink(errName);
    int fds[2];
    // Close-on-exec: no other child of this program holds the pipe open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
      close(errFd);
      return Fail("no pipe");
    }
    pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      // Never outlives a test that is killed.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(fds[1], 1);
      dup2(errFd, 2);
      // Debian's interpreter, which has the Debian packages' modules.
      execv("/usr/bin/python3", const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      close(errFd);
      return Fail("no fork");
    }
    std::string line = ReadLine(fds[0], startSeconds);
    close(fds[0]);
    char* end = nullptr;
    long number = strtol(line.c_str(), &end, 10);
    if (!line.empty() && end != line.c_str() && number > 0 && number < 65536) port = int(number);
    if (!port) {
      Stop();
      Fail((line.empty() ? "no port from python3 within the time" : "no port in \"" + line + "\"") +
           "; its stderr: " + ReadAll(errFd));
    }
    close(errFd);
    return port > 0;
  }

  // Ends the server: SIGTERM, then SIGKILL if it lingers; always reaped.
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      if (!Reaped(stopSeconds)) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
    }
    pid = -1;
  }
  ~PYTHON_PEER() { Stop(); }

 private:
  static double Seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  }
  bool Fail(const std::string& why) {
    error = why;
    return false;
  }
  // The first line of the pipe, read until its end, the writer's end or the
  // time-out.
  static std::string ReadLine(int fd, int seconds) {
    std::string line;
    double deadline = Seconds() + seconds;
    while (line.find('\n') == std::string::npos && line.size() < 256) {
      double left = deadline - Seconds();
      if (left <= 0) return "";
      pollfd p = {fd, POLLIN, 0};
      int ready = poll(&p, 1, int(left * 1000) + 1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return "";
      char buffer[64];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the server ended
      line.append(buffer, size_t(n));
    }
    size_t nl = line.find('\n');
    return nl == std::string::npos ? line : line.substr(0, nl);
  }
  static std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (text.size() < 16384 && (n = pread(fd, buffer, sizeof buffer, off_t(text.size()))) > 0)
      text.append(buffer, size_t(n));
    return text.empty() ? "(empty)" : text;
  }
  // Whether the child ended within the time.
  bool Reaped(int seconds) {
    double deadline = Seconds() + seconds;
    for (;;) {
      pid_t r = waitpid(pid, nullptr, WNOHANG);
      if (r == pid || (r < 0 && errno != EINTR)) return true;
      if (Seconds() > deadline) return false;
      usleep(10000);
    }
  }
};
