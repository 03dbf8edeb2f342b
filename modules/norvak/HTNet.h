// A protocol transaction: a launched request bound to a host, a protocol and
// a transport, with the module's event handler, the stream reading the
// answer and six byte counters. And the before and after filters that run
// around every transaction, globally and per request.
#pragma once
#include <cstdint>

#include "HTList.h"
#include "HTStream.h"

struct HTRequest;
struct HTResponse;
struct HTHost;
struct HTTransport;
struct HTProtocol;
struct HTNet;

// Filter answers and the after-filter status that matches every status.
enum {
  HT_FILTER_GO_ON = 0,
  HT_ALL = 1,
};
// Filters run from order 0 (first) to 65535 (last).
enum {
  HT_FILTER_FIRST = 0,
  HT_FILTER_EARLY = 16383,
  HT_FILTER_MIDDLE = 32767,
  HT_FILTER_LATE = 49150,
  HT_FILTER_LAST = 65535,
};

typedef int HTNetBefore(HTRequest* request, void* context, int mode);
typedef int HTNetAfter(HTRequest* request, HTResponse* response, void* context, int status);
typedef int HTLoadCallback(HTRequest* request, HTNet* net, int mode);
typedef int HTEventCallback(int socket, void* context, int eventType);

struct HTNet {
  HTRequest* request;
  HTHost* host;
  HTTransport* transport;
  HTProtocol* protocol;
  HTLoadCallback* load;
  HTEventCallback* eventHandler;
  void* eventContext;
  HTStream* readStream;
  int64_t rawBytesRead;
  int64_t headerBytesRead;
  int64_t bodyBytesRead;
  int64_t rawBytesWritten;
  int64_t headerBytesWritten;
  int64_t bodyBytesWritten;
  int preemptive;
  int sendsBody;
  int64_t resumeSkip;  // body bytes a restarted transaction already delivered
  int repeats;         // times the request was sent again after a failed channel
};

HTNet* HTNet_new();
HTNet* HTNet_dup(HTNet* net);
int HTNet_delete(HTNet* net);
int HTNet_conclude(HTNet* net, int status);
int HTNet_clear(HTNet* net);
int HTNet_count();
// Makes the transaction of a launched request and hands it to its host.
int HTNet_newClient(HTRequest* request);

HTRequest* HTNet_request(HTNet* net);
void HTNet_setRequest(HTNet* net, HTRequest* request);
HTHost* HTNet_host(HTNet* net);
void HTNet_setHost(HTNet* net, HTHost* host);
HTTransport* HTNet_transport(HTNet* net);
void HTNet_setTransport(HTNet* net, HTTransport* transport);
HTProtocol* HTNet_protocol(HTNet* net);
void HTNet_setProtocol(HTNet* net, HTProtocol* protocol);
HTStream* HTNet_readStream(HTNet* net);
void HTNet_setReadStream(HTNet* net, HTStream* stream);
int HTNet_preemptive(HTNet* net);
void HTNet_setEventHandler(HTNet* net, HTEventCallback* handler, void* context);
HTEventCallback* HTNet_eventHandler(HTNet* net, void** context);

// Each adds to its counter and answers the total as a 32-bit value (-1 for
// a null net); adding 0 reads it.
int HTNet_addRawBytesRead(HTNet* net, int64_t delta);
int HTNet_addHeaderBytesRead(HTNet* net, int64_t delta);
int HTNet_addBodyBytesRead(HTNet* net, int64_t delta);
int HTNet_addRawBytesWritten(HTNet* net, int64_t delta);
int HTNet_addHeaderBytesWritten(HTNet* net, int64_t delta);
int HTNet_addBodyBytesWritten(HTNet* net, int64_t delta);

// The global filter lists.
int HTNet_addBefore(HTNetBefore* filter, const char* tmpl, void* context, int order);
int HTNet_addAfter(HTNetAfter* filter, const char* tmpl, void* context, int status, int order);
int HTNet_deleteBefore(HTNetBefore* filter);
int HTNet_deleteAfter(HTNetAfter* filter);
int HTNet_deleteAfterStatus(int status);
void HTNetFilter_deleteAll();

// Filter lists, global or a request's own.
int HTNetCall_addBefore(HTList* list, HTNetBefore* filter, const char* tmpl, void* context, int order);
int HTNetCall_addAfter(HTList* list, HTNetAfter* filter, const char* tmpl, void* context, int status, int order);
int HTNetCall_deleteBefore(HTList* list, HTNetBefore* filter);
int HTNetCall_deleteAfter(HTList* list, HTNetAfter* filter);
int HTNetCall_deleteAfterStatus(HTList* list, int status);
int HTNetCall_deleteBeforeAll(HTList* list);
int HTNetCall_deleteAfterAll(HTList* list);
int HTNetCall_executeBefore(HTList* list, HTRequest* request);
int HTNetCall_executeAfter(HTList* list, HTRequest* request, int status);
int HTNet_executeBeforeAll(HTRequest* request);
int HTNet_executeAfterAll(HTRequest* request, int status);

// The stored order of a filter: taken as unsigned, at most the last order.
inline int HTNet_clampOrder(int order) { return unsigned(order) > HT_FILTER_LAST ? HT_FILTER_LAST : order; }
