/*
 * Moves bytes between sockets and streams and drives a host's connection through its TCP states.
 * HTConnect and HTListen loop over the state kept in the host, so a call that had to wait is
 * simply made again and continues where it stopped. Once a channel is open, its reader pulls bytes
 * from the socket and pushes them into the stream of the host's reading transaction, while its
 * writer sends what the buffered sender above it passes down. Both register the socket for the
 * event they need before they answer HT_WOULD_BLOCK; without that registration nothing would wake
 * the transaction.
 */
#include "HTTCP.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "HTBufWrt.h"
#include "HTDNS.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTNet.h"
#include "HTRequest.h"
#include "HTTrace.h"
#include "HTUtils.h"

namespace {
// EALREADY is what a repeated connect gets while the first attempt is still under way, so it
// counts as waiting too.
bool WouldBlock(int e) { return e == EINPROGRESS || e == EALREADY || e == EAGAIN || e == EWOULDBLOCK; }

int Penalty(int e) {
  switch (e) {
    case ECONNREFUSED:
    case ETIMEDOUT:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case EINVAL: return HT_CONNECT_PENALTY_UNREACHABLE;
    default: return HT_CONNECT_PENALTY_OTHER;
  }
}

// Charges the current address with its connect time plus a penalty: 200 elapsed and an unreachable
// host make 30200. It acts only while a retry count is set, so callers must weigh before they
// clear that count. A clock that stepped back counts as 0 instead of wrapping to a huge unsigned
// value.
void Weigh(HTHost* host, int penalty) {
  if (!HTHost_retry(host)) return;
  int64_t elapsed = HTLib_getClock() - HTHost_connectTime(host);
  HTDNS_updateWeigths(HTHost_DNS(host), HTHost_home(host), uint64_t(elapsed > 0 ? elapsed : 0) + uint64_t(penalty));
}

// ---- reader ----

struct RECEIVER {
  // The base must stay the first member, because the hooks cast the stream pointer straight to
  // this type.
  HTStream base;
  HTHost* host;
  int socket;
  char* read;   // first unread byte
  int unread;
  char buffer[HT_TCP_READ_BUFFER];
};

int TCPReceiver_write(HTStream* stream, const char*, int) {
  RECEIVER* me = reinterpret_cast<RECEIVER*>(stream);
  HTNet* net = HTHost_reader(me->host);
  HTStream* target = HTNet_readStream(net);
  if (!target) return HT_ERROR;
  int rounds = 0;
  for (;;) {
    // Bytes left over from an earlier response are delivered before the socket is read again;
    // reading first would overwrite them.
    if (me->unread <= 0) {
      ssize_t n = read(me->socket, me->buffer, sizeof me->buffer);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          HTHost_register(me->host, HTEvent_READ);
          return HT_WOULD_BLOCK;
        }
        if (errno == EINTR) continue;
        if (errno == EPIPE || errno == ECONNRESET) return HT_CONNECTION_LOST;
        return HT_ERROR;
      }
      if (n == 0) return HT_CLOSED;
      me->read = me->buffer;
      me->unread = int(n);
      HTTraceData(me->buffer, int(n), "Read Socket. %d bytes\n", int(n));
      // From HT_TP_PIPELINE up, one buffer may hold bytes of several responses, so a whole read is
      // not charged to this transaction.
      if (HTHost_mode(me->host) < HT_TP_PIPELINE) HTNet_addRawBytesRead(net, n);
    }
    int status = HTChannel_deliver(me->host, net, target, me->read, me->unread, rounds);
    if (status != HT_OK) return status;
  }
}

int TCPReceiver_flush(HTStream* stream, int flags) {
  RECEIVER* me = reinterpret_cast<RECEIVER*>(stream);
  HTStream* target = HTNet_readStream(HTHost_reader(me->host));
  return target ? HTStream_flush(target, flags) : HT_OK;
}

// Frees the reader alone: the socket stays open and the transaction's stream is not closed here.
int TCPReceiver_close(HTStream* stream, int) {
  free(stream);
  return HT_OK;
}

const HTStreamClass TCPReceiverHooks = {"TCPReceiver", TCPReceiver_write, TCPReceiver_flush, TCPReceiver_close};

// ---- writer ----

struct SENDER {
  HTStream base;
  HTHost* host;
  int socket;
  int offset;  // where an interrupted write resumes
};

int TCPSender_write(HTStream* stream, const char* bytes, int length) {
  SENDER* me = reinterpret_cast<SENDER*>(stream);
  // After a partial write the caller must pass the same block again. If 600 of 1000 bytes went out
  // before the socket filled, offset is 600 and the next call sends the last 400. An offset beyond
  // the new length cannot belong to this block, so sending starts at 0.
  int at = me->offset <= length ? me->offset : 0;
  me->offset = 0;
  while (at < length) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, handled below, where SIGPIPE
    // would by default end the process.
    ssize_t n = send(me->socket, bytes + at, size_t(length - at), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        me->offset = at;
        HTHost_register(me->host, HTEvent_WRITE);
        return HT_WOULD_BLOCK;
      }
      if (errno == EINTR) continue;
      if (errno == EPIPE || errno == ECONNRESET) return HT_CONNECTION_LOST;
      return HT_ERROR;
    }
    HTTraceData(bytes + at, int(n), "Write Socket %d bytes\n", int(n));
    at += int(n);
    if (HTNet* writer = HTHost_writer(me->host)) HTNet_addRawBytesWritten(writer, n);
  }
  return HT_OK;
}

// Nothing is held back at this level; the buffering is done by the stream above.
int TCPSender_flush(HTStream*, int) { return HT_OK; }

// The writer lives as long as its channel: only a releasing close frees it.
int TCPSender_close(HTStream* stream, int flags) {
  if (!(flags & HT_CLOSE_RELEASE)) return HT_IGNORE;
  free(stream);
  return HT_OK;
}

const HTStreamClass TCPSenderHooks = {"TCPSender", TCPSender_write, TCPSender_flush, TCPSender_close};
}  // namespace

// A preemptive transaction gets a blocking socket, so its connect, reads and writes wait in place.
// The others must be non-blocking, or one slow peer would stop the whole event loop; a socket that
// cannot be made so is closed and reported as -1.
int HTOpenSocket(int preemptive) {
  int s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s < 0) return -1;
  if (!preemptive) {
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
      close(s);
      return -1;
    }
  }
  return s;
}

bool HTLoopbackOnly() {
#ifdef VELUNOR_LOOPBACK_ONLY
  return true;
#else
  return false;
#endif
}

bool HTAddressAllowed(const struct sockaddr_in* address) {
#ifdef VELUNOR_LOOPBACK_ONLY
  return address && (ntohl(address->sin_addr.s_addr) >> 24) == 127;
#else
  return address != nullptr;
#endif
}

bool HTLookupAllowed(const char* name) {
#ifdef VELUNOR_LOOPBACK_ONLY
  if (!name) return false;
  struct sockaddr_in dotted = {};
  // A numeric address needs no lookup and is judged by the address rule instead of by its
  // spelling.
  if (inet_aton(name, &dotted.sin_addr)) return HTAddressAllowed(&dotted);
  size_t n = strlen(name);
  if (n && name[n - 1] == '.') --n;
  static const char Local[] = "localhost";
  const size_t k = sizeof Local - 1;
  if (n < k || strncasecmp(name + n - k, Local, k) != 0) return false;
  // The suffix must be a whole label: in "api.localhost" the character before it is a dot, so it
  // passes, while "mylocalhost" has a "y" there and is refused. A single trailing dot was dropped
  // above.
  return n == k || name[n - k - 1] == '.';
#else
  return name != nullptr;
#endif
}

int HTSystemLookup(const char* name, void (*found)(const struct in_addr* address, void* context), void* context) {
  if (!name || !*name || !HTLookupAllowed(name)) return 0;
  struct addrinfo hints = {};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the resolver from listing the same address once per type, which
  // would inflate the count.
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0) return 0;
  int count = 0;
  for (struct addrinfo* a = list; a; a = a->ai_next, count++)
    if (found) found(&reinterpret_cast<struct sockaddr_in*>(a->ai_addr)->sin_addr, context);
  freeaddrinfo(list);
  return count;
}

int HTCloseSocket(int socket) {
  if (socket < 0) return 0;
  // Unregistering comes before the close, since the system may give the same descriptor number to
  // a new socket at once.
  HTUnregisterSocket(socket, HTEvent_CLOSE);
  close(socket);
  return 1;
}

int HTConnect(HTHost* host, HTNet* net) {
  if (!host || !net) return HT_ERROR;
  for (;;) {
    switch (HTHost_tcpState(host)) {
      case TCP_BEGIN:
        if (!HTHost_writer(host)) HTHost_setWriter(host, net);
        HTHost_setRetry(host, 0);
        // A host whose channel is still open skips the lookup and the connect. Its retry count was
        // just cleared, so no connect time is recorded for the reuse.
        HTHost_setTcpState(host, HTHost_channelSocket(host) >= 0 ? TCP_CONNECTED : TCP_DNS);
        break;
      case TCP_DNS: {
        char* name = strdup(HTHost_name(host));
        if (!name) return HT_ERROR;
        int n = HTParseInet(host, name, HTNet_request(net));
        free(name);
        if (n < 0) {
          HTHost_setTcpState(host, TCP_DNS_ERROR);
          break;
        }
        // The lookup is still pending. The state stays TCP_DNS, so the next call asks again and
        // picks up the answer.
        if (n == 0) {
          HTHost_reserveSocket(1);
          return HT_WOULD_BLOCK;
        }
        // A retry count matters only with several addresses to choose from, and one already set is
        // left alone.
        if (!HTHost_retry(host) && n > 1) HTHost_setRetry(host, n);
        HTHost_setTcpState(host, TCP_NEED_SOCKET);
        break;
      }
      case TCP_NEED_SOCKET: {
        int s = HTOpenSocket(HTNet_preemptive(net));
        if (s < 0) {
          HTHost_setTcpState(host, TCP_ERROR);
          break;
        }
        HTHost_openChannel(host, s, nullptr, HTNet_transport(net), HTNet_preemptive(net));
        if (HTHost_retry(host)) HTHost_setConnectTime(host, HTLib_getClock());
        HTHost_setTcpState(host, TCP_NEED_CONNECT);
        break;
      }
      case TCP_NEED_CONNECT: {
        int s = HTHost_channelSocket(host);
        if (!HTAddressAllowed(HTHost_getSockAddr(host))) {
          HTTRACE(SHOW_PROTOCOL_TRACE, "HTConnect... %s refused: this build connects to loopback only\n",
                  HTInetString(HTHost_getSockAddr(host)));
          HTHost_setTcpState(host, TCP_ERROR);
          break;
        }
        if (connect(s, reinterpret_cast<struct sockaddr*>(HTHost_getSockAddr(host)), sizeof(struct sockaddr_in)) == 0) {
          HTHost_setTcpState(host, TCP_CONNECTED);
          break;
        }
        // errno is saved at once, because the calls that follow may change it.
        int e = errno;
        if (WouldBlock(e)) {
          // The state stays TCP_NEED_CONNECT: when the socket becomes writable, connect is called
          // again and reports success, EISCONN or the real failure.
          HTHost_register(host, HTEvent_WRITE);
          return HT_WOULD_BLOCK;
        }
        if (e == EISCONN) {
          HTHost_setTcpState(host, TCP_CONNECTED);
        } else if (e == EBADF) {
          HTHost_setTcpState(host, TCP_NEED_SOCKET);
        } else {
          HTTRACE(SHOW_PROTOCOL_TRACE, "HTConnect... connect failed: %s\n", strerror(e));
          Weigh(host, Penalty(e));
          HTHost_setTcpState(host, TCP_ERROR);
        }
        break;
      }
      case TCP_CONNECTED:
        // Weighed with no penalty before the retry count is cleared; in the other order Weigh
        // would do nothing.
        Weigh(host, 0);
        HTHost_setRetry(host, 0);
        HTHost_setTcpState(host, TCP_IN_USE);
        return HT_OK;
      case TCP_IN_USE:
      case TCP_CLEANUP:
        return HT_OK;
      default: {
        // The reason is read before TCP_CLEANUP overwrites the state. The name's DNS entry is then
        // dropped and the state returns to TCP_BEGIN, so a later call resolves and connects
        // afresh.
        const bool unknown = HTHost_tcpState(host) == TCP_DNS_ERROR;
        HTHost_setTcpState(host, TCP_CLEANUP);
        HTHost_closeChannelFor(host, net);
        HTDNS_delete(host, HTHost_name(host));
        HTHost_setRetry(host, 0);
        HTHost_setTcpState(host, TCP_BEGIN);
        return unknown ? HT_NO_HOST : HT_ERROR;
      }
    }
  }
}

int HTListen(HTHost* host, int backlog) {
  if (!host) return HT_ERROR;
  for (;;) {
    switch (HTHost_tcpState(host)) {
      case TCP_BEGIN:
        HTHost_setTcpState(host, HTHost_channelSocket(host) >= 0 ? TCP_CONNECTED : TCP_NEED_SOCKET);
        break;
      case TCP_NEED_SOCKET: {
        int s = HTOpenSocket(0);
        if (s < 0) {
          HTHost_setTcpState(host, TCP_ERROR);
          break;
        }
        HTHost_openChannel(host, s, nullptr, nullptr, 0);
        HTHost_setTcpState(host, TCP_NEED_BIND);
        break;
      }
      case TCP_NEED_BIND:
        HTHost_setTcpState(host, bind(HTHost_channelSocket(host),
                                      reinterpret_cast<struct sockaddr*>(HTHost_getSockAddr(host)),
                                      sizeof(struct sockaddr_in)) == 0
                                     ? TCP_NEED_LISTEN
                                     : TCP_ERROR);
        break;
      case TCP_NEED_LISTEN:
        HTHost_setTcpState(host, listen(HTHost_channelSocket(host), backlog) == 0 ? TCP_CONNECTED : TCP_ERROR);
        break;
      case TCP_CONNECTED:
        HTHost_setRetry(host, 0);
        HTHost_setTcpState(host, TCP_IN_USE);
        return HT_OK;
      // The call that set up listening already answered HT_OK, so another one on the same host is
      // an error.
      case TCP_IN_USE:
        return HT_ERROR;
      case TCP_CLEANUP:
        return HT_OK;
      default: {
        const bool unknown = HTHost_tcpState(host) == TCP_DNS_ERROR;
        HTHost_setTcpState(host, TCP_CLEANUP);
        bool persistent = HTHost_isPersistent(host);
        HTHost_closeChannel(host);
        if (persistent) {
          HTHost_setTcpState(host, TCP_NEED_SOCKET);
          break;
        }
        HTHost_setRetry(host, 0);
        HTHost_setTcpState(host, TCP_BEGIN);
        return unknown ? HT_NO_HOST : HT_ERROR;
      }
    }
  }
}

int HTAccept(HTHost* host, HTNet* net) {
  int listening = HTHost_channelSocket(host);
  if (!host || listening < 0) return HT_ERROR;
  socklen_t length = sizeof(struct sockaddr_in);
  int s = accept(listening, reinterpret_cast<struct sockaddr*>(HTHost_getSockAddr(host)), &length);
  if (s < 0) {
    if (WouldBlock(errno)) {
      HTHost_register(host, HTEvent_READ);
      return HT_WOULD_BLOCK;
    }
    return HT_ERROR;
  }
  // Reached only after a successful accept, so a waiting or failed one leaves the host listening.
  // From here the host's channel carries the accepted connection, and its address is the peer's,
  // filled in by accept.
  HTHost_closeChannel(host);
  HTHost_openChannel(host, s, nullptr, HTNet_transport(net), 0);
  return HT_OK;
}

HTStream* HTTCPReceiver(HTHost* host, int socket, void*, HTTransport*) {
  if (!host || socket < 0) return nullptr;
  // The buffer is written by each read before it is delivered: only the
  // fields before it start zeroed (a whole 128 KB cleared per file loaded
  // cost more than reading a small file).
  RECEIVER* me = static_cast<RECEIVER*>(malloc(sizeof(RECEIVER)));
  if (!me) return nullptr;
  memset(me, 0, offsetof(RECEIVER, buffer));
  me->base.isa = &TCPReceiverHooks;
  me->host = host;
  me->socket = socket;
  // With unread at 0, the first call goes to the socket before anything is delivered.
  me->read = me->buffer;
  return &me->base;
}

HTStream* HTTCPSender(HTHost* host, int socket, void*) {
  if (!host || socket < 0) return nullptr;
  SENDER* me = static_cast<SENDER*>(calloc(1, sizeof(SENDER)));
  if (!me) return nullptr;
  me->base.isa = &TCPSenderHooks;
  me->host = host;
  me->socket = socket;
  return &me->base;
}

int HTChannel_deliver(HTHost* host, HTNet* net, HTStream* target, char*& read, int& unread, int& rounds) {
  // Cleared first, so a target that reports no remainder counts as having taken everything.
  HTHost_setRemainingRead(host, 0);
  int status = HTStream_write(target, read, unread);
  if (status == HT_OK) {
    unread = 0;
    // Reading on until the socket is empty keeps a fast sender streaming (a
    // wait for the next event per buffer costs most of a bulk transfer's
    // time); the bound keeps other channels served.
    if (HTNet_preemptive(net) || ++rounds < HT_READS_PER_EVENT) return HT_OK;
    HTHost_register(host, HTEvent_READ);
    return HT_WOULD_BLOCK;
  }
  if (status > 0) {
    int rest = HTHost_remainingRead(host);
    // What the target did not take belongs to the next response.
    if (rest >= 0 && rest <= unread) {
      // With 1000 bytes unread and a remainder of 300, read moves on by 700 and 300 stay. A
      // negative status changes neither, so a target that would block is offered the same bytes
      // again.
      read += unread - rest;
      unread = rest;
    }
  }
  return status;
}

HTStream* HTBufferSenderOver(HTHost* host, int socket, void* file, HTStream* (*writerOf)(HTHost*, int, void*)) {
  HTStream* buffer = HTBufferSender(host, socket, file);
  HTStream* writer = buffer ? writerOf(host, socket, file) : nullptr;
  if (!writer) {
    // Without a writer the buffer is useless, and only a releasing close is sure to free it, as an
    // ordinary close may keep a channel's stream.
    if (buffer) HTStream_close(buffer, HT_CLOSE_RELEASE);
    return nullptr;
  }
  HTBufferSender_setTarget(buffer, writer);
  return buffer;
}

HTStream* HTTCPBufferSender(HTHost* host, int socket, void* file) {
  return HTBufferSenderOver(host, socket, file, HTTCPSender);
}
