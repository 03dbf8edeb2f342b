// What the protocol library's benchmarks share: processor time, free ports
// on 127.0.0.1, a sink that counts body bytes, and the library started on
// the tests' poll loop.
#pragma once
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "HTStream.h"
#include "HTUtils.h"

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

}  // namespace NorvakBench
