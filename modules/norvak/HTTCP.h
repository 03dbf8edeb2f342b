// The TCP layer under every network protocol: sockets, the non-blocking
// connect state machine of a host, listening and accepting, and the two
// channel streams: the reader hands the socket's bytes to the reading
// transaction, the writer writes what it is given, resuming where a full
// socket stopped it. Nothing waits: a socket that would block is registered
// with the event manager and -901 answered.
#pragma once
#include <cstdio>

#include "HTStream.h"

struct HTHost;
struct HTNet;
struct HTTransport;

enum {
  // A plain socket's reads: large enough that a bulk body comes in a few
  // reads, small enough that every open channel (HT_MAX_SOCKETS of them at
  // most) together holds 8 MB, and only the pages a read touched.
  HT_TCP_READ_BUFFER = 131072,
  // A TLS reader's: a read gives one record (16 KB of text) at most.
  HT_TLS_READ_BUFFER = 32768,
  HT_READS_PER_EVENT = 64,  // buffers a reader takes in one read event at most
};

// Connect-time penalties that steer the next attempt to another address.
constexpr int HT_CONNECT_PENALTY_UNREACHABLE = 30000;
constexpr int HT_CONNECT_PENALTY_OTHER = 60000;

// Whether the build may connect to the address. A loopback-only build
// (VELUNOR_LOOPBACK_ONLY, the test build) refuses every address but 127/8,
// so no test ever leaves the machine; other builds take every address.
bool HTAddressAllowed(const struct sockaddr_in* address);
// Whether the build may look the name up with the system's resolver: a
// loopback-only build resolves only "localhost" and names under it.
bool HTLookupAllowed(const char* name);
// Whether this is a loopback-only build.
bool HTLoopbackOnly();
// Looks the name up with the system's resolver (IPv4 addresses for a stream
// socket), within the build's lookup rule; calls found(address, context) for
// each address in the resolver's order. Answers the number found (0: none or
// not allowed).
int HTSystemLookup(const char* name, void (*found)(const struct in_addr* address, void* context), void* context);

int HTOpenSocket(int preemptive);
// 0 connected, -901 waiting; a failure closes the channel and answers -906
// when the name had no address, else -1.
int HTConnect(HTHost* host, HTNet* net);
int HTListen(HTHost* host, int backlog);
int HTAccept(HTHost* host, HTNet* net);
int HTCloseSocket(int socket);

HTStream* HTTCPReceiver(HTHost* host, int socket, void* file, HTTransport* transport);
HTStream* HTTCPSender(HTHost* host, int socket, void* file);
HTStream* HTTCPBufferSender(HTHost* host, int socket, void* file);

// What the TCP and TLS readers share: hands a reader's unread bytes to the
// reading transaction's stream. HT_OK when all were taken and the reader
// reads on (a preemptive transaction, or fewer than HT_READS_PER_EVENT
// buffers in this event, counted in `rounds`); otherwise the reader's
// answer, with what the target left for the next response kept unread.
int HTChannel_deliver(HTHost* host, HTNet* net, HTStream* target, char*& read, int& unread, int& rounds);
// A buffered sender over a new channel writer made by `writerOf`.
HTStream* HTBufferSenderOver(HTHost* host, int socket, void* file, HTStream* (*writerOf)(HTHost*, int, void*));
