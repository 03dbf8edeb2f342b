/*
 * Picks a connection for a request and decides when each queued transaction may use it. HTHost_for
 * finds or makes the channel, HTHost_addNet queues a transaction on it, and HTHost_launchNet
 * starts the transaction once the limits on sockets and running requests allow. Socket events
 * enter through HTHostDispatch, which calls the handler of the current reader or writer.
 * HTHost_removeNet takes a finished transaction off, lets HTHost_updateChannel keep or close the
 * connection, and starts the next one. Socket counters and the list of waiting hosts are shared by
 * the hosts without a lock, so calls must not run at the same time.
 */
#include "HTHost.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <cstring>
#include <ctime>

#include "HTBufWrt.h"
#include "HTDNS.h"
#include "HTNet.h"
#include "HTParse.h"
#include "HTRequest.h"
#include "HTString.h"
#include "HTTCP.h"
#include "HTTrace.h"
#include "HTTransport.h"
#include "HTUser.h"
#include "HTUtils.h"

// The record outlives its connection: HTHost_closeChannel clears what belongs to one connection,
// while version, methods, request limit and pipeline trials stay for the next one.
struct HTHost {
  int hash;
  char* name;  // the node's
  uint16_t port;
  // Time of creation, then of the latest opening. Reuse does not move it, so age counts from the
  // opening.
  int64_t ntime;
  char* cclass;
  int version;
  int methods;
  char* server;
  char* rangeUnits;
  // Deadline for an idle connection, in clock seconds; 0 means no deadline.
  int64_t expires;
  int reqsPerConnection;
  int sockfd;
  FILE* fp;
  HTTransport* tp;
  HTStream* input;
  HTStream* output;
  int channelOpen;
  HTdns* dns;
  struct sockaddr_in sockAddr;
  int tcpState;
  int home;
  int retry;
  int64_t connectTime;
  int mode;
  // Holds waiting and running transactions in the order they were added. A set eventHandler marks
  // a running one.
  HTList* pipeline;
  // Counts the transactions on the pipeline; runningCount counts just those that have started, so
  // a larger pipeCount means some still wait.
  int pipeCount;
  int runningCount;
  int reqsMade;
  HTNet* reader;
  HTNet* writer;
  // Bytes already read from the socket but meant for the next reader. No new read event announces
  // them, so ServeReaders loops on this value.
  int remainingRead;
  int recovered;
  // Closing does not reset this, so a record that has used up its trials falls back to persistent
  // mode on later connections too.
  int pipeTrials;
  int exclusive;
  int terminal;
  // Set while the pipeline is being walked. It keeps HTHost_removeNet from closing or launching,
  // and HTHost_closeChannel from starting a second walk.
  int resetting;
  FILE* logFile;
};

namespace {
// Owns the name and the channel records. The channels borrow the name pointer, so the node must
// live as long as they do.
struct HOST_NODE {
  int hash;
  uint16_t port;
  char* name;
  HTHost* channels[HOST_CHANNELS];
};

// Buckets are made on first use, so a slot may be null.
HTList* HostTable[HOST_HASH_SIZE];
int nodeCount = 0;
// Hosts with queued work that found no socket free, each listed once and served first come, first
// served.
HTList* PendHost = nullptr;
int HTActiveSockets = 0;
// Sockets promised to channels still looking up a name. They count against the limit together with
// the active ones.
int HTReservedSockets = 0;
int HTPersistentSockets = 0;
int HTLaunchEnabled = 1;
// The transaction whose own call closes the channel: it learns of the
// failure from that call's answer, not from a reset.
HTNet* sparing = nullptr;
char* logFolder = nullptr;

int64_t SystemClock() { return int64_t(time(nullptr)); }
// The one source of time for expiry and ages, replaceable through HTHost_setClock.
int64_t (*clockNow)() = SystemClock;

// Reducing at every step keeps the result below 67. For "ab": 97 % 67 is 30, then (30 * 3 + 98) %
// 67 is 54. Upper and lower case hash differently.
int Hash(const char* name) {
  unsigned h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++) h = (h * 3 + *p) % HOST_HASH_SIZE;
  return int(h);
}

bool SocketsLeft() { return HTActiveSockets + HTReservedSockets < HT_MAX_SOCKETS; }

HTHost* NewChannel(HOST_NODE* node) {
  HTHost* h = static_cast<HTHost*>(calloc(1, sizeof(HTHost)));
  if (!h) return nullptr;
  h->hash = node->hash;
  h->name = node->name;
  h->port = node->port;
  h->ntime = clockNow();
  h->reqsPerConnection = HT_DEFAULT_REQS_PER_CONNECTION;
  h->mode = HT_TP_SINGLE;
  // Zero is a valid descriptor, so the zeroed record needs -1 to mean "no socket".
  h->sockfd = -1;
  h->expires = clockNow() + HOST_EXPIRY;
  h->sockAddr.sin_family = AF_INET;
  return h;
}

void FreeChannel(HTHost* h) {
  if (!h) return;
  HTHost_delete(h);
  HTList_delete(h->pipeline);
  free(h->cclass);
  free(h->server);
  free(h->rangeUnits);
  // A waiting host must leave the list before its memory goes, or HTHost_launchPending would take
  // a dangling pointer from it.
  if (PendHost) HTList_removeObjectAll(PendHost, h);
  free(h);
}

// Channels go before the name, since closing them may still trace the borrowed name.
void FreeNode(HOST_NODE* node) {
  for (HTHost*& h : node->channels) {
    FreeChannel(h);
    h = nullptr;
  }
  free(node->name);
  free(node);
}

// Drains what the peer sent unasked on a channel without a reader. True
// when the channel is done: the peer closed, failed or sent bytes out of
// turn; a wake-up with nothing to read leaves a kept channel alone.
bool Drain(HTHost* host) {
  char buffer[256];
  bool extraneous = false;
  for (;;) {
    // The call must not block: the loop ends when the socket has nothing more to give.
    ssize_t n = recv(host->sockfd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      HTTRACE(SHOW_CORE_TRACE, "Host Event.. %zd extraneous bytes\n", n);
      extraneous = true;
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // Running dry is fine only if nothing was read before; any other error ends the channel.
    return extraneous || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
}
// Calls the reader, and the next one while bytes of the last read are left
// for it. False when there was no reader.
bool ServeReaders(HTHost* host, int socket) {
  bool found;
  do {
    // Fetched anew on each pass, because the handler may end its transaction and HTHost_removeNet
    // then names the next reader.
    HTNet* reader = host->reader;
    found = reader && reader->eventHandler;
    if (found) {
      reader->eventHandler(socket, reader->eventContext, HTEvent_READ);
    } else if (host->remainingRead > 0) {
      HTTRACE(SHOW_CORE_TRACE, "Host Event.. %d bytes without a reader\n", host->remainingRead);
      // Nobody can take these bytes, so the count is dropped; otherwise they would be counted
      // towards a later transaction.
      host->remainingRead = 0;
    }
  } while (found && host->remainingRead > 0 && host->reader);
  return found;
}
}  // namespace

// Tries, in order, an open channel with fewer than two transactions, a closed record, an empty
// slot, and last the shareable channel with the fewest transactions. With fresh set, the open
// channels and the last choice are left out. Null comes back for an empty name, failed memory, or
// when no channel qualifies.
HTHost* HTHost_new(const char* name, uint16_t port, bool fresh) {
  if (!name || !*name) return nullptr;
  int hash = Hash(name);
  if (!HostTable[hash] && !(HostTable[hash] = HTList_new())) return nullptr;
  HOST_NODE* node = nullptr;
  HTList* cur = HostTable[hash];
  while (HOST_NODE* n = static_cast<HOST_NODE*>(HTList_nextObject(cur))) {
    if (n->port == port && !strcmp(n->name, name)) {
      node = n;
      break;
    }
  }
  if (!node) {
    node = static_cast<HOST_NODE*>(calloc(1, sizeof(HOST_NODE)));
    if (!node || !(node->name = strdup(name))) {
      free(node);
      return nullptr;
    }
    node->hash = hash;
    node->port = port;
    if (!HTList_addObject(HostTable[hash], node)) {
      free(node->name);
      free(node);
      return nullptr;
    }
    nodeCount++;
  }
  int64_t now = clockNow();
  // An idle connection goes when it expires or has grown old; one with
  // requests on it stays theirs.
  for (HTHost* h : node->channels) {
    // With a limit of 21600 seconds, an idle connection opened at 1000 goes from 22601 on, however
    // often it was used in between.
    if (h && h->channelOpen && h->pipeCount <= 0 &&
        ((h->expires && h->expires < now) || now - h->ntime > HOST_MAX_AGE))
      HTHost_closeChannel(h);
  }
  // A channel of its own is held exclusive from the start, so that no other
  // request joins it while it opens.
  for (HTHost* h : node->channels) {
    if (!fresh && h && h->channelOpen && h->pipeCount < 2 && !h->exclusive) {
      h->expires = now + HOST_EXPIRY;
      return h;
    }
  }
  for (HTHost* h : node->channels) {
    // A closed record may have transactions waiting for its connection. An ordinary request can
    // join them, but a fresh one needs an empty pipeline.
    if (h && !h->channelOpen && !h->exclusive && (!fresh || !h->pipeCount)) {
      h->expires = now + HOST_EXPIRY;
      h->exclusive = fresh;
      return h;
    }
  }
  for (HTHost*& h : node->channels) {
    // A failed allocation leaves the slot null.
    if (!h && (h = NewChannel(node))) {
      h->exclusive = fresh;
      return h;
    }
  }
  if (fresh) return nullptr;
  HTHost* fewest = nullptr;
  for (HTHost* h : node->channels)
    if (h && !h->exclusive && (!fewest || h->pipeCount < fewest->pipeCount)) fewest = h;
  return fewest;
}

// A proxy decides the host before the address is looked at. A port inside the chosen name replaces
// the one passed in, but only if it lies between 1 and 65535.
HTHost* HTHost_for(HTRequest* request, const char* address, uint16_t port) {
  char* name = nullptr;
  if (const char* proxy = HTRequest_proxy(request)) {
    name = HTParse(proxy, nullptr, PARSE_HOST);
  } else if (address && !strncasecomp(address, "news:", 5) && HTRequest_userProfile(request)) {
    const char* news = HTUserProfile_news(HTRequest_userProfile(request));
    name = news ? strdup(news) : nullptr;
  } else {
    name = HTParse(address, nullptr, PARSE_HOST);
    // Local files without a host name are served through "localhost".
    if (name && !*name && address && !strncasecomp(address, "file:", 5)) {
      free(name);
      name = strdup("localhost");
    }
  }
  if (!name) return nullptr;
  // A second pointer, because name must keep the start of the allocation for free.
  char* start = name;
  // The last '@' ends the user part: "me:a@b@host:81" leaves "host:81", which then gives host and
  // port 81. Cutting here first keeps a colon in the user part from being taken for the port.
  if (char* at = strrchr(start, '@')) start = at + 1;
  if (char* colon = strchr(start, ':')) {
    *colon = '\0';
    if (HT_isDigit(static_cast<unsigned char>(colon[1]))) {
      long p = strtol(colon + 1, nullptr, 10);
      if (p > 0 && p <= 65535) port = uint16_t(p);
    }
  }
  // A WebSocket takes a channel of its own: once upgraded it carries frames only.
  bool fresh = address && (!strncasecomp(address, "ws:", 3) || !strncasecomp(address, "wss:", 4));
  HTHost* host = HTHost_new(start, port, fresh);
  // Can be freed here, as a new node made its own copy.
  free(name);
  // A channel with a socket keeps the address it connects or connected to:
  // a request joining it while it connects would otherwise connect to 0.0.0.0.
  if (host && host->sockfd < 0) {
    memset(&host->sockAddr, 0, sizeof host->sockAddr);
    host->sockAddr.sin_family = AF_INET;
    host->sockAddr.sin_port = htons(port);
  }
  return host;
}

// HT_OK means the transaction was started, HT_PENDING that it waits on the pipeline, and HT_ERROR
// that it was not queued.
int HTHost_addNet(HTHost* host, HTNet* net) {
  if (!host || !net) return HT_ERROR;
  if (!host->pipeline && !(host->pipeline = HTList_new())) return HT_ERROR;
  if (!HTList_appendObject(host->pipeline, net)) return HT_ERROR;
  host->pipeCount++;
  // An open channel already has its socket, so the limit matters only to a channel that must still
  // connect.
  if (!host->channelOpen && !SocketsLeft()) {
    if (!PendHost) PendHost = HTList_new();
    if (PendHost && HTList_indexOf(PendHost, host) < 0) HTList_appendObject(PendHost, host);
    HTTRACE(SHOW_CORE_TRACE, "Host info... no socket for %s, waiting\n", host->name);
    return HT_PENDING;
  }
  return HTHost_isActivable(host) && HTHost_launchNet(host, net) ? HT_OK : HT_PENDING;
}

int HTHost_isActivable(HTHost* host) {
  if (!host || !HTLaunchEnabled || host->terminal) return 0;
  // Running requests count as made, so a connection does not take more than its limit: with a
  // limit of 10, 7 made and 3 running, the next one waits.
  if (host->reqsMade + host->runningCount >= host->reqsPerConnection) return 0;
  switch (host->mode) {
    case HT_TP_SINGLE:
    case HT_TP_PERSISTENT: return host->runningCount == 0;
    // Requests must not mix on the wire, so the next one starts only after the current writer has
    // given up its role.
    case HT_TP_PIPELINE: return host->runningCount < HT_MAX_PIPELINE && !host->writer;
    case HT_TP_INTERLEAVE: return 1;
    default: return 0;
  }
}

// Returns 1 once load was called, whatever load answered; 0 leaves the transaction queued.
int HTHost_launchNet(HTHost* host, HTNet* net) {
  if (!host || !net || !net->load || !net->request) return 0;
  // An open channel is bound to its transport, so a transaction needing another one must wait.
  if (host->channelOpen && host->tp && net->transport && host->tp != net->transport) return 0;
  // Both roles are set before load runs, so code called from it finds them in place. An existing
  // reader keeps its role, because answers arrive in the order of the requests.
  host->writer = net;
  if (!host->reader) host->reader = net;
  net->load(net->request, net, 0);
  return 1;
}

// Starts at most one transaction of this host and then returns 1. If none starts, free sockets are
// offered to the waiting hosts and the result is 0, even if one of those got going.
int HTHost_launchPending(HTHost* host) {
  if (host && (host->channelOpen || SocketsLeft()) && host->runningCount < host->pipeCount &&
      HTHost_isActivable(host)) {
    HTList* cur = host->pipeline;
    while (HTNet* net = static_cast<HTNet*>(HTList_nextObject(cur)))
      if (!net->eventHandler && HTHost_launchNet(host, net)) return 1;
  }
  while (PendHost && !HTList_isEmpty(PendHost) && SocketsLeft()) {
    // Taking the host off before the nested call shortens the list each time, so the recursion
    // ends.
    HTHost* waiting = static_cast<HTHost*>(HTList_removeFirstObject(PendHost));
    if (waiting && waiting != host) HTHost_launchPending(waiting);
  }
  return 0;
}

int HTHost_removeNet(HTHost* host, HTNet* net, int status) {
  if (!host || !net) return 0;
  // Counters change only if the transaction was really on the pipeline, so a repeated call does
  // not count it twice.
  if (host->pipeline && HTList_removeObject(host->pipeline, net)) {
    host->pipeCount--;
    host->reqsMade++;
    if (net->eventHandler) host->runningCount--;
  }
  if (host->writer == net) host->writer = nullptr;
  if (host->reader == net) host->reader = nullptr;
  // A reset or clearing is under way, and its caller settles the roles and the connection itself.
  if (host->resetting) return 1;
  // Comes before launching, since it may close the connection and the next transaction must see
  // the final state.
  HTHost_updateChannel(host, status);
  if (!host->reader && host->pipeline) {
    // The oldest running transaction is owed the next answer, so it inherits the reader role.
    HTNet* oldest = static_cast<HTNet*>(HTList_objectAt(host->pipeline, 0));
    if (oldest && oldest->eventHandler) {
      host->reader = oldest;
      HTHost_register(host, HTEvent_READ);
    }
  }
  HTHost_launchPending(host);
  return 1;
}

int HTHost_terminateNet(HTHost* host, HTNet* net) {
  if (!host || !net) return 0;
  // A transaction that has not started has nothing on the wire and can end without touching the
  // connection.
  if (!net->eventHandler) return HTNet_conclude(net, HT_ERROR);
  // The answer to one pipelined request cannot be cut out of the stream, so cancelling it ends the
  // other transactions on the channel as well.
  if (host->mode == HT_TP_PIPELINE && host->runningCount > 1) return HTHost_clearPipe(host, HTEvent_TERMINATE);
  net->eventHandler(host->sockfd, net->eventContext, HTEvent_TERMINATE);
  return 1;
}

int HTHost_read(HTHost* host, HTNet* net) {
  if (!host || !net) return HT_ERROR;
  // Asking to read means the request has been sent, so the writer role is free for the next
  // pipelined one. A transaction still sending a body keeps it.
  if (host->writer == net && !net->sendsBody && host->mode == HT_TP_PIPELINE) {
    host->writer = nullptr;
    // Bytes the full socket left in the channel's buffer go out when it
    // can take them, whoever writes next.
    if (!HTBufferSender_pending(host->output)) HTUnregisterSocket(host->sockfd, HTEvent_WRITE);
    HTHost_launchPending(host);
  }
  if (!host->reader) host->reader = net;
  // Another transaction's answer comes first; this one reads after HTHost_removeNet has passed the
  // role on.
  if (host->reader != net) return HT_WOULD_BLOCK;
  // A write without data asks the input stream to fetch from the channel itself.
  return host->input ? HTStream_write(host->input, nullptr, 0) : HT_ERROR;
}

int HTHost_openChannel(HTHost* host, int socket, FILE* file, HTTransport* transport, int exclusive) {
  if (!host || (socket < 0 && !file)) return 0;
  if (host->channelOpen) HTHost_closeChannel(host);
  host->sockfd = socket;
  host->fp = file;
  host->tp = transport;
  if (transport && transport->input) host->input = transport->input(host, socket, file, transport);
  if (transport && transport->output) host->output = transport->output(host, socket, file);
  // A channel on a plain file takes nothing from the socket limit.
  if (socket >= 0) HTActiveSockets++;
  host->channelOpen = 1;
  host->ntime = clockNow();  // a connection ages from its opening
  // Keeps the claim HTHost_new made for a fresh channel, even when the caller passes 0.
  host->exclusive = exclusive || host->exclusive;
  return 1;
}

int HTHost_closeChannel(HTHost* host) {
  if (!host) return 0;
  // Running transactions are told first, while socket and streams still exist. During a reset this
  // is skipped, or the two functions would call each other without end.
  if (host->runningCount > 0 && !host->resetting) HTHost_rebuildPipe(host, HTEvent_RESET);
  if (host->input) HTStream_close(host->input, HT_CLOSE_ABORT);
  if (host->output) HTStream_close(host->output, HT_CLOSE_RELEASE);
  host->input = host->output = nullptr;
  if (host->sockfd >= 0) {
    HTCloseSocket(host->sockfd);
    if (HTActiveSockets > 0) HTActiveSockets--;
    // Undoes the count taken in HTHost_setMode, and so must come before the mode goes back to
    // single below.
    if (host->mode != HT_TP_SINGLE && HTPersistentSockets > 0) HTPersistentSockets--;
  }
  if (host->fp) fclose(host->fp);
  host->fp = nullptr;
  host->sockfd = -1;
  host->tp = nullptr;
  host->channelOpen = 0;
  host->expires = 0;
  host->mode = HT_TP_SINGLE;
  host->tcpState = TCP_BEGIN;
  host->reqsMade = 0;
  host->remainingRead = 0;
  host->exclusive = 0;
  host->terminal = 0;
  return 1;
}

int HTHost_closeChannelFor(HTHost* host, HTNet* net) {
  // Saved and put back so that a nested close does not lose the outer caller's transaction.
  HTNet* outer = sparing;
  sparing = net;
  int result = HTHost_closeChannel(host);
  sparing = outer;
  return result;
}

int HTHost_setMode(HTHost* host, int mode) {
  if (!host) return 0;
  if (host->mode == mode) return 1;
  // After five trials a request for pipelining is turned into persistent mode, which may already
  // be the current one; hence the second comparison.
  if (mode == HT_TP_PIPELINE) {
    if (host->pipeTrials >= HT_MAX_PIPE_TRIALS)
      mode = HT_TP_PERSISTENT;
    else
      host->pipeTrials++;
    if (host->mode == mode) return 1;
  }
  // Only leaving single mode takes a persistent slot; changes between the other modes keep the one
  // they have. Without a socket or a free slot the channel stays single and 0 is returned.
  if (host->mode == HT_TP_SINGLE) {
    if (host->sockfd < 0 || HTPersistentSockets >= HT_MAX_PERSISTENT) return 0;
    HTPersistentSockets++;
  }
  host->mode = mode;
  HTTRACE(SHOW_PROTOCOL_TRACE, "Host info... mode %d for %s\n", mode, host->name);
  return 1;
}

int HTHost_updateChannel(HTHost* host, int status) {
  if (!host || !host->channelOpen) return 0;
  if (host->mode == HT_TP_SINGLE) {
    HTHost_closeChannel(host);
  } else if (host->terminal) {
    // The server's own limit is learned here: if it ended the connection after 5 answers, later
    // connections are given 5 requests at most.
    if (status == HT_LOADED && host->reqsMade > 1) host->reqsPerConnection = host->reqsMade;
    HTHost_rebuildPipe(host, HTEvent_RESET);
    HTHost_closeChannel(host);
  } else if (host->reqsMade >= host->reqsPerConnection ||
             (host->pipeCount <= 0 && (host->exclusive || (PendHost && !HTList_isEmpty(PendHost))))) {
    // The request limit is reached, or the channel is empty and either exclusive or holding a
    // socket that another host waits for.
    HTHost_closeChannel(host);
  } else {
    host->expires = clockNow() + HOST_EXPIRY;
    // An empty channel stays open under an idle event, which closes it when it reaches
    // HTHostDispatch.
    if (host->pipeCount <= 0) HTHost_register(host, HTEvent_IDLE);
  }
  return 1;
}

// Sends the operation to the running transactions but leaves the pipeline itself standing, so
// those still queued can be launched on a new connection.
int HTHost_rebuildPipe(HTHost* host, int operation) {
  if (!host) return 0;
  host->resetting = 1;
  // A handler may end its transaction, which takes it off the pipeline:
  // walk a copy, and call only members still there.
  int count = HTList_count(host->pipeline);
  // Asks for at least one element, since calloc may answer a zero size with null.
  HTNet** members = static_cast<HTNet**>(calloc(size_t(count ? count : 1), sizeof(HTNet*)));
  if (members) {
    HTList* cur = host->pipeline;
    int n = 0;
    while (HTNet* net = static_cast<HTNet*>(HTList_nextObject(cur))) members[n++] = net;
    for (int i = 0; i < n; i++) {
      HTNet* net = members[i];
      if (HTList_indexOf(host->pipeline, net) < 0) continue;
      if (net->eventHandler && net != sparing) net->eventHandler(host->sockfd, net->eventContext, operation);
    }
    free(members);
  }
  host->reader = host->writer = nullptr;
  host->runningCount = 0;
  host->resetting = 0;
  return 1;
}

// Resetting first brings runningCount to 0, so the close that follows does not reset the
// transactions again. Launching comes last, when the old connection is gone.
int HTHost_recoverPipe(HTHost* host) {
  if (!host) return 0;
  HTHost_rebuildPipe(host, HTEvent_RESET);
  host->recovered++;
  HTHost_closeChannel(host);
  HTHost_launchPending(host);
  return 1;
}

int HTHost_isRecoverable(HTHost* host) { return host && host->recovered < HT_MAX_RECOVERIES; }

// Unlike a recovery, this ends every transaction on the pipeline with an error, including those
// that had not started.
int HTHost_clearPipe(HTHost* host, int operation) {
  if (!host) return 0;
  HTHost_rebuildPipe(host, operation);
  // HTHost_rebuildPipe has cleared the flag, but it must hold while transactions are concluded, or
  // one of them could launch a queued neighbour.
  host->resetting = 1;
  while (host->pipeline && !HTList_isEmpty(host->pipeline)) {
    HTNet* net = static_cast<HTNet*>(HTList_removeFirstObject(host->pipeline));
    if (!net) break;
    net->host = nullptr;  // already off the pipeline
    HTNet_conclude(net, HT_ERROR);
  }
  host->resetting = 0;
  // The loop bypassed HTHost_removeNet, so the counters are set here.
  host->runningCount = host->pipeCount = 0;
  HTHost_closeChannel(host);
  return 1;
}

int HTHostDispatch(HTHost* host, int socket, int operation) {
  if (!host) return 0;
  switch (operation) {
    case HTEvent_READ: {
      // A late event for a socket the host no longer uses must not reach the present reader.
      if (socket != host->sockfd) {
        HTTRACE(SHOW_CORE_TRACE, "Host Event.. socket %d is not the host's\n", socket);
        return 0;
      }
      // The handler may have closed the channel, so socket and state are checked again before
      // draining.
      if (!ServeReaders(host, socket) && host->sockfd >= 0 && host->channelOpen && Drain(host))
        HTHost_closeChannel(host);
      return 0;
    }
    case HTEvent_WRITE:
    case HTEvent_SEND: {
      HTNet* writer = host->writer;
      if (!writer || !writer->eventHandler) {
        // The buffer may hold a request whose writer has moved on to read
        // its answer (a pipelined channel): the socket has room for it now.
        if (HTBufferSender_pending(host->output)) {
          HTTRACE(SHOW_CORE_TRACE, "Host Event.. flushing %d bytes without a writer\n",
                  HTBufferSender_pending(host->output));
          int status = HTStream_flush(host->output, 0);
          // A socket that is full again is no failure: the rest waits for the next write event.
          if (status < 0 && status != HT_WOULD_BLOCK) HTHost_recoverPipe(host);
        } else {
          HTTRACE(SHOW_CORE_TRACE, "Host Event.. no writer for %d\n", operation);
        }
        return 0;
      }
      int status = writer->eventHandler(socket, writer->eventContext, operation);
      // A response that ended while writing may have left bytes of the next
      // one in the reader's buffer; no read event will come for them.
      if (host->remainingRead > 0) ServeReaders(host, host->sockfd);
      return status;
    }
    case HTEvent_FLUSH:
      if (host->output && HTStream_flush(host->output, 2) < 0) HTHost_recoverPipe(host);
      return 0;
    case HTEvent_IDLE:
      HTHost_closeChannel(host);
      return 0;
    // Also uses up the pipeline trials, so this record will not be switched to pipelining again.
    case HTEvent_TIMEOUT:
      // A silent server fails its transactions: a request is sent again
      // only after its connection failed before it was answered.
      host->pipeTrials = HT_MAX_PIPE_TRIALS;
      HTHost_clearPipe(host, HTEvent_TIMEOUT);
      return 0;
    default:
      return 0;
  }
}

// Takes the answer of a name lookup, null meaning failure. Outside TCP_DNS it is ignored, so the
// reserved socket is given back only once. The new state is set before the write event lets the
// waiting writer carry on with it.
void HTHost_setDNS(HTHost* host, HTdns* entry) {
  if (!host || host->tcpState != TCP_DNS) return;
  if (HTReservedSockets > 0) HTReservedSockets--;
  if (entry) {
    if (!HTDNS_add(host, entry)) HTTRACE(SHOW_PROTOCOL_TRACE, "Host info... entry not cached\n");
    host->tcpState = TCP_NEED_SOCKET;
  } else {
    host->tcpState = TCP_DNS_ERROR;
  }
  HTHostDispatch(host, host->sockfd, HTEvent_WRITE);
}

// Drops at most one node per call and returns at once, because the removal changes the list being
// walked. A node qualifies when none of its channels has transactions or was opened or made within
// the last six hours.
int HTHost_purge() {
  if (nodeCount <= HOST_PURGE_ABOVE) return 0;
  int64_t now = clockNow();
  for (HTList* bucket : HostTable) {
    HTList* cur = bucket;
    while (HOST_NODE* node = static_cast<HOST_NODE*>(HTList_nextObject(cur))) {
      bool idle = true;
      for (HTHost* h : node->channels)
        if (h && (h->pipeCount > 0 || now - h->ntime < HOST_MAX_AGE)) idle = false;
      if (idle) {
        HTList_removeObject(bucket, node);
        FreeNode(node);
        nodeCount--;
        return 1;
      }
    }
  }
  return 0;
}

// Releases what the channel holds; the record stays with its node.
void HTHost_delete(HTHost* host) {
  if (!host) return;
  if (host->pipeCount > 0) HTHost_clearPipe(host, HTEvent_CLOSED);
  // Still needed for an idle open channel, which has no transactions and so skips the clearing
  // above.
  if (host->channelOpen) HTHost_closeChannel(host);
  HTList_delete(host->pipeline);
  host->pipeline = nullptr;
  HT_FREE(host->cclass);
  HT_FREE(host->server);
  HT_FREE(host->rangeUnits);
  if (host->logFile) fclose(host->logFile);
  host->logFile = nullptr;
}

namespace {
FILE* requestLog = nullptr;

// A new private file of the log folder, never an existing one or a link.
FILE* OpenLog(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "w");
  // Without a FILE to own it, the descriptor has to be closed here.
  if (!file) close(fd);
  return file;
}
}  // namespace

// Other bytes become '_', so "a/b:c" gives "http.log.a_b_c". If that file already exists the
// result is null, and the next call tries again.
FILE* HTHost_logFile(HTHost* host) {
  if (!host || !logFolder) return nullptr;
  if (host->logFile) return host->logFile;
  // Only plain name bytes reach the file name.
  std::string path = std::string(logFolder) + "/http.log.";
  for (const char* p = host->name; *p; p++) {
    char c = *p;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    path += plain ? c : '_';
  }
  return host->logFile = OpenLog(path);
}

FILE* HTHost_requestLogFile() {
  if (!logFolder) return nullptr;
  if (!requestLog) requestLog = OpenLog(std::string(logFolder) + "/http.logout");
  return requestLog;
}

// The request log is closed so that its next use opens in the new folder. Traffic logs already
// open stay with their hosts until HTHost_delete.
void HTHost_setLogFolder(const char* folder) {
  free(logFolder);
  logFolder = folder ? strdup(folder) : nullptr;
  if (requestLog) fclose(requestLog);
  requestLog = nullptr;
}

void HTHost_deleteAll() {
  // Must come first: ending transactions below would otherwise let queued ones start on hosts
  // about to be freed.
  HTLaunchEnabled = 0;
  for (HTList*& bucket : HostTable) {
    if (!bucket) continue;
    while (HOST_NODE* node = static_cast<HOST_NODE*>(HTList_removeFirstObject(bucket))) FreeNode(node);
    HTList_delete(bucket);
    bucket = nullptr;
  }
  nodeCount = 0;
  // Deleted after the nodes, because FreeChannel still takes its host off this list.
  HTList_delete(PendHost);
  PendHost = nullptr;
}

void HTHost_enableLaunch() { HTLaunchEnabled = 1; }

// ---- accessors ----

int HTHost_hash(HTHost* h) { return h ? h->hash : -1; }
const char* HTHost_name(HTHost* h) { return h ? h->name : nullptr; }
uint16_t HTHost_port(HTHost* h) { return h ? h->port : 0; }
const char* HTHost_class(HTHost* h) { return h ? h->cclass : nullptr; }
// Null is ignored and leaves the earlier value standing, as in the other text setters.
void HTHost_setClass(HTHost* h, const char* v) {
  if (h && v) HTSACopy(&h->cclass, v);
}
int HTHost_version(HTHost* h) { return h ? h->version : 0; }
void HTHost_setVersion(HTHost* h, int v) {
  if (h) h->version = v;
}
int HTHost_publicMethods(HTHost* h) { return h ? h->methods : 0; }
void HTHost_setPublicMethods(HTHost* h, int v) {
  if (h) h->methods = v;
}
// Adds bits to those already known, where the plain setter replaces them.
void HTHost_appendPublicMethods(HTHost* h, int v) {
  if (h) h->methods |= v;
}
const char* HTHost_server(HTHost* h) { return h ? h->server : nullptr; }
void HTHost_setServer(HTHost* h, const char* v) {
  if (h && v) HTSACopy(&h->server, v);
}
const char* HTHost_rangeUnits(HTHost* h) { return h ? h->rangeUnits : nullptr; }
void HTHost_setRangeUnits(HTHost* h, const char* v) {
  if (h && v) HTSACopy(&h->rangeUnits, v);
}
int HTHost_reqsPerConnection(HTHost* h) { return h ? h->reqsPerConnection : -1; }
void HTHost_setReqsPerConnection(HTHost* h, int v) {
  if (h) h->reqsPerConnection = v;
}
int HTHost_reqsMade(HTHost* h) { return h ? h->reqsMade : 0; }
int HTHost_mode(HTHost* h) { return h ? h->mode : 0; }
int HTHost_isPersistent(HTHost* h) { return h && h->mode != HT_TP_SINGLE; }
int HTHost_channelSocket(HTHost* h) { return h ? h->sockfd : -1; }
FILE* HTHost_channelFile(HTHost* h) { return h ? h->fp : nullptr; }
HTStream* HTHost_channelInput(HTHost* h) { return h ? h->input : nullptr; }
HTStream* HTHost_channelOutput(HTHost* h) { return h ? h->output : nullptr; }
int HTHost_isOpen(HTHost* h) { return h ? h->channelOpen : 0; }
struct sockaddr_in* HTHost_getSockAddr(HTHost* h) { return h ? &h->sockAddr : nullptr; }
int HTHost_home(HTHost* h) { return h ? h->home : 0; }
void HTHost_setHome(HTHost* h, int v) {
  if (h) h->home = v;
}
HTdns* HTHost_DNS(HTHost* h) { return h ? h->dns : nullptr; }
int HTHost_isTerminal(HTHost* h) { return h ? h->terminal : 0; }
void HTHost_setTerminal(HTHost* h, int v) {
  if (h) h->terminal = v;
}
int HTHost_isImmediate(HTHost* h) { return h && h->runningCount < 2; }
int HTHost_isReseting(HTHost* h) { return h ? h->resetting : 0; }
int HTHost_remainingRead(HTHost* h) { return h ? h->remainingRead : -1; }
void HTHost_setRemainingRead(HTHost* h, int v) {
  if (h) h->remainingRead = v;
}
// Returns 0 without a socket, since there is nothing to watch until the channel has one.
int HTHost_register(HTHost* h, HTOperation op) {
  if (!h || h->sockfd < 0) return 0;
  HTTRACE(SHOW_CORE_TRACE, "Host Event.. register %d for %s\n", int(op), h->name);
  return HTRegisterSocket(h, h->sockfd, op);
}
int HTHost_unregister(HTHost* h, HTOperation op) {
  if (!h || h->sockfd < 0) return 0;
  return HTUnregisterSocket(h->sockfd, op);
}
int HTHost_pipelineCount(HTHost* h) { return h ? h->pipeCount : 0; }
int HTHost_runningCount(HTHost* h) { return h ? h->runningCount : 0; }
HTNet* HTHost_reader(HTHost* h) { return h ? h->reader : nullptr; }
HTNet* HTHost_writer(HTHost* h) { return h ? h->writer : nullptr; }
void HTHost_setWriter(HTHost* h, HTNet* net) {
  if (h) h->writer = net;
}
int HTHost_exclusive(HTHost* h) { return h ? h->exclusive : 0; }
void HTHost_setReader(HTHost* h, HTNet* net) {
  if (h) h->reader = net;
}
void HTHost_setExclusive(HTHost* h, int exclusive) {
  if (h) h->exclusive = exclusive;
}
// A null host reads as failed rather than as TCP_BEGIN, so no connect is begun for it.
int HTHost_tcpState(HTHost* h) { return h ? h->tcpState : TCP_ERROR; }
void HTHost_setTcpState(HTHost* h, int s) {
  if (h) h->tcpState = s;
}
int HTHost_retry(HTHost* h) { return h ? h->retry : 0; }
void HTHost_setRetry(HTHost* h, int r) {
  if (h) h->retry = r;
}
int64_t HTHost_connectTime(HTHost* h) { return h ? h->connectTime : 0; }
void HTHost_setConnectTime(HTHost* h, int64_t ms) {
  if (h) h->connectTime = ms;
}

void HTHost_adjustRunning(HTHost* h, int delta) {
  if (!h) return;
  h->runningCount += delta;
  // HTHost_rebuildPipe may have zeroed the count before a transaction reports its end, so it must
  // not fall below zero.
  if (h->runningCount < 0) h->runningCount = 0;
}

int HTHost_inPipeline(HTHost* h, HTNet* net) { return h && HTList_indexOf(h->pipeline, net) >= 0; }

// The host only points at the cache entry; HTHost_forgetDNS clears the pointer when the entry
// goes.
void HTHost_setDNSEntry(HTHost* h, HTdns* entry, int home) {
  if (!h) return;
  h->dns = entry;
  h->home = home;
}

// A deleted cache entry leaves no host pointing at it.
void HTHost_forgetDNS(HTdns* entry) {
  for (HTList* bucket : HostTable) {
    HTList* cur = bucket;
    while (HOST_NODE* node = static_cast<HOST_NODE*>(HTList_nextObject(cur)))
      for (HTHost* h : node->channels)
        if (h && h->dns == entry) h->dns = nullptr;
  }
}

int HTHost_activeSockets() { return HTActiveSockets; }
int HTHost_reservedSockets() { return HTReservedSockets; }
// A positive delta reserves and a negative one gives back; surplus returns stop at zero so they
// cannot raise the socket limit.
void HTHost_reserveSocket(int delta) {
  HTReservedSockets += delta;
  if (HTReservedSockets < 0) HTReservedSockets = 0;
}
void HTHost_setActiveSockets(int count) { HTActiveSockets = count < 0 ? 0 : count; }
int HTHost_pendingCount() { return HTList_count(PendHost); }
int HTHost_nodeCount() { return nodeCount; }
int HTHost_launchEnabled() { return HTLaunchEnabled; }
// Null brings back the system clock. Times already stored in hosts are not converted.
void HTHost_setClock(int64_t (*clock)()) { clockNow = clock ? clock : SystemClock; }
