/*
 * Records what the library waits for and serves it one round at a time on the calling thread. The
 * static callbacks only note names and sockets; Step then serves one queued name, else one due
 * flush, else polls the sockets and dispatches what is ready. A caller repeats Step until it
 * returns false.
 */
#include "HTPollLoop.h"

#include <poll.h>

#include <algorithm>

#include "HTBufWrt.h"
#include "HTDNS.h"
#include "HTLib.h"

int HTPollLoop::Resolve(void* loop, HTHost* host, HTRequest*) {
  HTPollLoop* me = static_cast<HTPollLoop*>(loop);
  me->resolving.push_back(host);
  me->resolves++;
  return 1;
}

int HTPollLoop::Register(void* loop, HTHost* host, int socket, HTOperation op) {
  HTPollWatch& w = static_cast<HTPollLoop*>(loop)->sockets[socket];
  w.host = host;
  if (op == HTEvent_READ || op == HTEvent_IDLE) w.read = true;
  if (op == HTEvent_WRITE) w.write = true;
  if (op == HTEvent_FLUSH) {
    w.flush = true;
    // The extra millisecond puts the flush past the delay and not right on it.
    w.flushAt = HTLib_getClock() + HT_BUFFER_FLUSH_DELAY + 1;
  }
  return 0;
}

int HTPollLoop::Unregister(void* loop, int socket, HTOperation op) {
  HTPollLoop* me = static_cast<HTPollLoop*>(loop);
  if (op == HTEvent_CLOSE) {
    me->sockets.erase(socket);
    return 0;
  }
  auto it = me->sockets.find(socket);
  if (it == me->sockets.end()) return 0;
  if (op == HTEvent_READ || op == HTEvent_IDLE) it->second.read = false;
  if (op == HTEvent_WRITE) it->second.write = false;
  return 0;
}

bool HTPollLoop::Step(int waitMs) {
  if (!resolving.empty()) {
    HTHost* host = resolving.front();
    resolving.erase(resolving.begin());
    HTHost_setDNS(host, HTDNS_lookup(HTHost_name(host)));
    return true;
  }
  int wait = waitMs;
  bool flushing = false;
  int64_t now = HTLib_getClock();
  for (auto& [s, w] : sockets) {
    if (!w.flush) continue;
    if (now < w.flushAt && !skip) {
      wait = std::min<int64_t>(wait, w.flushAt - now);
      flushing = true;
      continue;
    }
    if (now < w.flushAt) skip(w.flushAt - now);
    w.flush = false;
    HTHostDispatch(w.host, s, HTEvent_FLUSH);
    // The dispatch may register or close sockets and so upset this iteration, hence one flush a
    // round.
    return true;
  }
  std::vector<pollfd> fds;
  for (auto& [s, w] : sockets) {
    short events = short((w.read ? POLLIN : 0) | (w.write ? POLLOUT : 0));
    if (events) fds.push_back({s, events, 0});
  }
  if (fds.empty() && !flushing) return false;
  if (poll(fds.data(), fds.size(), wait) <= 0) return true;
  for (const pollfd& p : fds) {
    // Looked up again, because an earlier dispatch in this round may have closed the socket.
    auto it = sockets.find(p.fd);
    if (it == sockets.end()) continue;
    HTHost* host = it->second.host;
    if ((p.revents & POLLOUT) && it->second.write) {
      // Interest lasts for one event. It is cleared before the dispatch so that a new registration
      // made inside it is kept.
      it->second.write = false;
      HTHostDispatch(host, p.fd, HTEvent_WRITE);
    } else if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && it->second.read) {
      it->second.read = false;
      HTHostDispatch(host, p.fd, HTEvent_READ);
    }
  }
  return true;
}
