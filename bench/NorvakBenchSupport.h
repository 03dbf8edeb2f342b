// What the protocol library's benchmarks share: processor time, free ports
// on 127.0.0.1, local servers started and stopped, a sink that counts body
// bytes, and the library started on the tests' poll loop.
#pragma once
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "HTEvent.h"
#include "HTLib.h"
#include "HTNet.h"
#include "HTProtocol.h"
#include "HTRequest.h"
#include "HTStream.h"
#include "HTUtils.h"
#include "PollLoop.h"

namespace NorvakBench {

inline double ProcessorSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

inline int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

inline bool Accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Runs argv (a server) in a child that ends with this program and waits
// until it accepts on every port; its process id, or -1.
inline pid_t StartServer(const std::vector<std::string>& argv, std::initializer_list<int> ports) {
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a benchmark that aborts
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  for (int i = 0; i < 500; i++) {
    bool all = true;
    for (int port : ports) all = all && Accepts(port);
    if (all) return pid;
    usleep(10000);
  }
  return pid;  // the caller's first request reports it
}

// Ends the server and removes its folder.
inline void StopServer(pid_t& pid, std::string& folder) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
  folder.clear();
}

struct COUNTER {
  HTStream base;
  int64_t bytes = 0;
  static int Write(HTStream* s, const char*, int n) {
    reinterpret_cast<COUNTER*>(s)->bytes += n;
    return HT_OK;
  }
  static int Flush(HTStream*, int) { return HT_OK; }
  static int Close(HTStream*, int) { return HT_OK; }
  static constexpr HTStreamClass kClass = {"Counter", Write, Flush, Close};
  COUNTER() : base{&kClass} {}
};

// The library started on the tests' poll loop, its clock and event manager,
// counting finished requests; Stop (or the destructor) ends it and gives the
// event manager back. Unnamed, like the loop it holds.
namespace {
struct SESSION {
  LOOP loop;
  int ended = 0;       // requests finished
  int lastStatus = 0;  // the status the last one finished with
  bool running = true;

  SESSION() {
    HTLibInit(0);
    HTLib_setClock(LOOP::Clock);
    HTSetEventManager(&loop, LOOP::Resolve, LOOP::Register, LOOP::Unregister);
    HTNet_addAfter(Ended, nullptr, this, HT_ALL, HT_FILTER_LAST);
  }
  ~SESSION() { Stop(); }
  SESSION(const SESSION&) = delete;
  SESSION& operator=(const SESSION&) = delete;

  // request, when given, is deleted once the library has ended.
  void Stop(HTRequest* request = nullptr) {
    if (!running) return;
    running = false;
    HTLibTerminate();
    if (request) HTRequest_delete(request);
    HTProtocol_deleteAllLoads();
    HTLib_setClock(nullptr);
    HTSetEventManager(&loop, BaseResolve, BaseRegister, BaseUnregister);
  }

  static int Ended(HTRequest*, HTResponse*, void* context, int status) {
    auto* self = static_cast<SESSION*>(context);
    self->ended++;
    self->lastStatus = status;
    return 0;
  }
};
}  // namespace

}  // namespace NorvakBench
