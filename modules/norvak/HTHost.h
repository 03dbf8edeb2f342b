// One channel to a server (host name and port) with the pipeline of
// transactions that use it. Up to six channels hang off one host node. The
// host decides when a queued transaction may start, keeps persistent
// channels open, recovers broken pipelines, and turns the socket events of
// the event manager into calls of the transactions' event handlers.
#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>

#include "HTEvent.h"
#include "HTList.h"
#include "HTStream.h"

struct HTHost;
struct HTNet;
struct HTRequest;
struct HTTransport;
struct HTdns;

enum {
  HOST_HASH_SIZE = 67,
  HOST_CHANNELS = 6,            // channels per host name and port
  HT_MAX_SOCKETS = 64,          // active plus reserved sockets
  HT_MAX_PERSISTENT = 62,
  HT_MAX_PIPELINE = 35,         // transactions running on one pipelined channel
  HT_MAX_RECOVERIES = 10,
  HT_MAX_PIPE_TRIALS = 5,
  HT_DEFAULT_REQS_PER_CONNECTION = 16777215,
  HOST_EXPIRY = 120,            // seconds an idle persistent channel stays
  HOST_MAX_AGE = 21600,         // seconds a connection is kept, from its opening
  HOST_PURGE_ABOVE = 500,       // nodes kept before the purge drops old ones
};

// How a channel serves its transactions.
enum HTTransportMode {
  HT_TP_SINGLE = 0,       // one transaction, then closed
  HT_TP_PERSISTENT = 1,   // one at a time, kept open
  HT_TP_PIPELINE = 2,
  HT_TP_INTERLEAVE = 3,   // multiplexed, no limit
};

// Operations handed to the transactions' event handlers besides the socket
// operations of the event manager.
enum {
  HTEvent_BEGIN = 6,      // a module's load function starts its machine
  HTEvent_CLOSED = 7,     // the host is deleted
  HTEvent_RESET = 9,      // restart on a new connection
  HTEvent_TERMINATE = 10, // the request was cancelled
};

// Connect states of the channel.
enum {
  TCP_BEGIN = 0,
  TCP_DNS = 1,
  TCP_NEED_SOCKET = 2,
  TCP_NEED_BIND = 3,
  TCP_NEED_LISTEN = 4,
  TCP_NEED_CONNECT = 5,
  TCP_CONNECTED = -1,
  TCP_IN_USE = 6,
  TCP_CLEANUP = 7,
  TCP_ERROR = -2,
  TCP_DNS_ERROR = -3,
};

// fresh: a channel that no other request shares (null when none is left).
HTHost* HTHost_new(const char* name, uint16_t port, bool fresh = false);
HTHost* HTHost_for(HTRequest* request, const char* address, uint16_t port);
int HTHost_addNet(HTHost* host, HTNet* net);
int HTHost_launchPending(HTHost* host);
int HTHost_removeNet(HTHost* host, HTNet* net, int status);
int HTHost_terminateNet(HTHost* host, HTNet* net);
int HTHost_read(HTHost* host, HTNet* net);
int HTHost_isActivable(HTHost* host);
int HTHost_launchNet(HTHost* host, HTNet* net);

int HTHost_openChannel(HTHost* host, int socket, FILE* file, HTTransport* transport, int exclusive);
int HTHost_closeChannel(HTHost* host);
// Closes the channel on behalf of one of its transactions, which is not reset.
int HTHost_closeChannelFor(HTHost* host, HTNet* net);
int HTHost_setMode(HTHost* host, int mode);
int HTHost_updateChannel(HTHost* host, int status);
int HTHost_rebuildPipe(HTHost* host, int operation);
int HTHost_recoverPipe(HTHost* host);
int HTHost_clearPipe(HTHost* host, int operation);
int HTHost_isRecoverable(HTHost* host);

int HTHostDispatch(HTHost* host, int socket, int operation);
void HTHost_setDNS(HTHost* host, HTdns* entry);

int HTHost_purge();
void HTHost_delete(HTHost* host);
void HTHost_deleteAll();

int HTHost_hash(HTHost* host);
const char* HTHost_name(HTHost* host);
uint16_t HTHost_port(HTHost* host);
const char* HTHost_class(HTHost* host);
void HTHost_setClass(HTHost* host, const char* cls);
int HTHost_version(HTHost* host);
void HTHost_setVersion(HTHost* host, int version);
int HTHost_publicMethods(HTHost* host);
void HTHost_setPublicMethods(HTHost* host, int methods);
void HTHost_appendPublicMethods(HTHost* host, int methods);
const char* HTHost_server(HTHost* host);
void HTHost_setServer(HTHost* host, const char* server);
const char* HTHost_rangeUnits(HTHost* host);
void HTHost_setRangeUnits(HTHost* host, const char* units);
int HTHost_reqsPerConnection(HTHost* host);
void HTHost_setReqsPerConnection(HTHost* host, int reqs);
int HTHost_reqsMade(HTHost* host);
int HTHost_mode(HTHost* host);
int HTHost_isPersistent(HTHost* host);
int HTHost_channelSocket(HTHost* host);
FILE* HTHost_channelFile(HTHost* host);
HTStream* HTHost_channelInput(HTHost* host);
HTStream* HTHost_channelOutput(HTHost* host);
int HTHost_isOpen(HTHost* host);
struct sockaddr_in* HTHost_getSockAddr(HTHost* host);
int HTHost_home(HTHost* host);
void HTHost_setHome(HTHost* host, int home);
HTdns* HTHost_DNS(HTHost* host);
int HTHost_isTerminal(HTHost* host);
void HTHost_setTerminal(HTHost* host, int terminal);
int HTHost_isImmediate(HTHost* host);
int HTHost_isReseting(HTHost* host);
int HTHost_remainingRead(HTHost* host);
void HTHost_setRemainingRead(HTHost* host, int remaining);
int HTHost_register(HTHost* host, HTOperation operation);
int HTHost_unregister(HTHost* host, HTOperation operation);
int HTHost_pipelineCount(HTHost* host);
int HTHost_runningCount(HTHost* host);
HTNet* HTHost_reader(HTHost* host);
HTNet* HTHost_writer(HTHost* host);
void HTHost_setWriter(HTHost* host, HTNet* net);
// A channel a module drives itself (a data connection outside any pipeline)
// names its reader, and is kept from other requests while exclusive.
void HTHost_setReader(HTHost* host, HTNet* net);
void HTHost_setExclusive(HTHost* host, int exclusive);
int HTHost_exclusive(HTHost* host);

// The connect state machine's fields, driven by the TCP layer.
int HTHost_tcpState(HTHost* host);
void HTHost_setTcpState(HTHost* host, int state);
int HTHost_retry(HTHost* host);
void HTHost_setRetry(HTHost* host, int retry);
int64_t HTHost_connectTime(HTHost* host);
void HTHost_setConnectTime(HTHost* host, int64_t ms);

// Internal bookkeeping between hosts, nets and the name cache.
void HTHost_adjustRunning(HTHost* host, int delta);
int HTHost_inPipeline(HTHost* host, HTNet* net);
void HTHost_setDNSEntry(HTHost* host, HTdns* entry, int home);
void HTHost_forgetDNS(HTdns* entry);

// The channel's traffic log, or null. Logs are off unless a folder is set
// (a debug setting of the program, naming its private folder); the file is
// made new there, readable by the user only.
FILE* HTHost_logFile(HTHost* host);
void HTHost_setLogFolder(const char* folder);
// The request log of every transaction, "http.logout" in the log folder, or
// null while logs are off; it stays open until the folder changes.
FILE* HTHost_requestLogFile();

// Socket counts and the waiting hosts.
int HTHost_activeSockets();
int HTHost_reservedSockets();
void HTHost_reserveSocket(int delta);
void HTHost_setActiveSockets(int count);
int HTHost_pendingCount();
int HTHost_nodeCount();
int HTHost_launchEnabled();
// Launching is switched off by HTHost_deleteAll and on again by the set-up.
void HTHost_enableLaunch();
// Seconds since the epoch, as the hosts read them; tests set their own.
void HTHost_setClock(int64_t (*clock)());
