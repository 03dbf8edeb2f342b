// The event manager of the loopback tests: a poll loop that resolves names,
// watches sockets and serves delayed flushes on a clock it advances itself.
#pragma once
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "HTBufWrt.h"
#include "HTDNS.h"
#include "HTEvent.h"
#include "HTHost.h"
#include "HTLib.h"

namespace {
struct WATCH {
  HTHost* host = nullptr;
  bool read = false;
  bool write = false;
  bool flush = false;  // a buffered writer waits for its delay
};

struct LOOP {
  static inline int64_t clock = 0;
  static int64_t Clock() { return clock; }

  std::map<int, WATCH> sockets;
  std::vector<HTHost*> resolving;
  int resolves = 0;

  static int Resolve(void* c, HTHost* host, HTRequest*) {
    LOOP* me = static_cast<LOOP*>(c);
    me->resolving.push_back(host);
    me->resolves++;
    return 1;
  }
  static int Register(void* c, HTHost* host, int s, HTOperation op) {
    WATCH& w = static_cast<LOOP*>(c)->sockets[s];
    w.host = host;
    if (op == HTEvent_READ || op == HTEvent_IDLE) w.read = true;
    if (op == HTEvent_WRITE) w.write = true;
    if (op == HTEvent_FLUSH) w.flush = true;
    return 0;
  }
  static int Unregister(void* c, int s, HTOperation op) {
    LOOP* me = static_cast<LOOP*>(c);
    if (op == HTEvent_CLOSE) {
      me->sockets.erase(s);
      return 0;
    }
    auto it = me->sockets.find(s);
    if (it == me->sockets.end()) return 0;
    if (op == HTEvent_READ || op == HTEvent_IDLE) it->second.read = false;
    if (op == HTEvent_WRITE) it->second.write = false;
    return 0;
  }

  // Dispatches events until the fact holds; the limit is for a broken test,
  // not a timing assumption.
  template <typename FACT>
  bool RunUntil(FACT fact) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fact()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      if (!resolving.empty()) {
        HTHost* host = resolving.front();
        resolving.erase(resolving.begin());
        HTHost_setDNS(host, HTDNS_lookup(HTHost_name(host)));
        continue;
      }
      // A delayed flush: the test clock moves past the delay.
      bool flushed = false;
      for (auto& [s, w] : sockets) {
        if (!w.flush) continue;
        w.flush = false;
        flushed = true;
        clock += HT_BUFFER_FLUSH_DELAY + 1;
        HTHostDispatch(w.host, s, HTEvent_FLUSH);
        break;
      }
      if (flushed) continue;
      std::vector<pollfd> fds;
      for (auto& [s, w] : sockets) {
        short events = short((w.read ? POLLIN : 0) | (w.write ? POLLOUT : 0));
        if (events) fds.push_back({s, events, 0});
      }
      if (fds.empty()) return fact();
      if (poll(fds.data(), fds.size(), 100) <= 0) continue;
      for (const pollfd& p : fds) {
        auto it = sockets.find(p.fd);
        if (it == sockets.end()) continue;
        HTHost* host = it->second.host;
        if ((p.revents & POLLOUT) && it->second.write) {
          it->second.write = false;
          HTHostDispatch(host, p.fd, HTEvent_WRITE);
        } else if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && it->second.read) {
          it->second.read = false;
          HTHostDispatch(host, p.fd, HTEvent_READ);
        }
      }
    }
    return true;
  }
};

}  // namespace
