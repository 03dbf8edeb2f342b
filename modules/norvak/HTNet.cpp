/*
 * Runs the life of a protocol transaction and the filters around it. HTNet_newClient asks the
 * before filters, picks protocol, transport and host for the request's address and hands a new
 * record to the host; HTNet_conclude takes the record off the host, runs the after filters and
 * frees it. A request's own filters run before the global ones, and the first answer other than
 * HT_FILTER_GO_ON ends the chain. The global lists and the count of live records are file statics
 * without a lock.
 */
#include "HTNet.h"

#include <cstdlib>
#include <cstring>

#include "HTHost.h"
#include "HTLib.h"
#include "HTParse.h"
#include "HTProtocol.h"
#include "HTTransport.h"
#include "HTRequest.h"
#include "HTString.h"
#include "HTTrace.h"
#include "HTUtils.h"

namespace {
// Goes up in HTNet_new and down in HTNet_delete, so a copy made by HTNet_dup is counted too and
// needs its own delete.
int netCount = 0;
HTList* globalBefore = nullptr;
HTList* globalAfter = nullptr;

// One record serves both kinds: a before filter has no status.
struct FILTER {
  HTNetBefore* before;
  HTNetAfter* after;
  char* tmpl;
  int order;
  void* context;
  int status;
};

// Add has clamped both orders to 0..65535, so the subtraction cannot overflow.
int ByOrder(const void* a, const void* b) {
  return static_cast<const FILTER*>(b)->order - static_cast<const FILTER*>(a)->order;
}

int Add(HTList* list, HTNetBefore* before, HTNetAfter* after, const char* tmpl, void* context, int status,
        int order) {
  if (!list || (!before && !after)) return 0;
  FILTER* f = static_cast<FILTER*>(calloc(1, sizeof(FILTER)));
  if (!f) return 0;
  // The record keeps its own copy of the template, so the caller's string may go away. From here
  // on each failure frees what was made before it answers 0.
  if (tmpl && !(f->tmpl = strdup(tmpl))) {
    free(f);
    return 0;
  }
  f->before = before;
  f->after = after;
  f->context = context;
  f->status = status;
  // A negative order lands at the end, not the start: -1 taken as unsigned is above 65535 and is
  // stored as 65535.
  f->order = HTNet_clampOrder(order);
  if (!HTList_addObject(list, f)) {
    free(f->tmpl);
    free(f);
    return 0;
  }
  // Sorting at each insertion lets the execute calls simply walk the list.
  HTList_insertionSort(list, ByOrder);
  return 1;
}

void FreeFilter(FILTER* f) {
  free(f->tmpl);
  free(f);
}

// Removes every record the predicate picks.
template <typename PICK>
int RemoveWhere(HTList* list, PICK pick) {
  if (!list) return 0;
  int removed = 0;
  // The walk starts at the list's head element, which holds no record, so that the first record
  // has a predecessor to be unlinked from as well.
  HTList* prev = list;
  while (prev->next) {
    FILTER* f = static_cast<FILTER*>(prev->next->object);
    if (pick(f)) {
      // prev stays where it is after a removal: its next is now the element behind the removed
      // one, and stepping on would pass that one over unchecked.
      HTList_quickRemoveElement(prev->next, prev);
      FreeFilter(f);
      removed = 1;
    } else {
      prev = prev->next;
    }
  }
  return removed;
}

// Frees the records and the list itself, so the caller's pointer is dead afterwards;
// HTNetFilter_deleteAll clears the globals for that reason.
int DeleteAll(HTList* list) {
  if (!list) return 0;
  while (FILTER* f = static_cast<FILTER*>(HTList_removeLastObject(list))) FreeFilter(f);
  HTList_delete(list);
  return 1;
}

// Templates are matched against where the request really goes; the nominal address counts only
// while no physical one is set.
const char* MatchAddress(HTRequest* request) {
  const char* physical = HTRequest_physicalAddress(request);
  return physical ? physical : HTRequest_nominalAddress(request);
}

int AddCounter(HTNet* net, int64_t HTNet::*counter, int64_t delta) {
  if (!net) return -1;
  net->*counter += delta;
  // The field keeps the full 64-bit total and only the answer is cut to its low 32 bits: at
  // 4294967301 bytes the answer is 5.
  return int(uint32_t(uint64_t(net->*counter)));
}
}  // namespace

HTNet* HTNet_new() {
  HTNet* net = static_cast<HTNet*>(calloc(1, sizeof(HTNet)));
  if (net) netCount++;
  return net;
}

// A flat copy: both records point to the same request, host and streams. The request still names
// the first record, so deleting the copy leaves that link alone.
HTNet* HTNet_dup(HTNet* net) {
  if (!net) return nullptr;
  HTNet* copy = HTNet_new();
  if (copy) *copy = *net;
  return copy;
}

int HTNet_delete(HTNet* net) {
  if (!net) return 0;
  // The request may name another record by now, so its link is cleared only when it points here.
  if (net->request && HTRequest_net(net->request) == net) HTRequest_setNet(net->request, nullptr);
  free(net);
  netCount--;
  return 1;
}

int HTNet_conclude(HTNet* net, int status) {
  if (!net) return 0;
  // The order matters: the host lets go of the record first, the after filters then run while the
  // request can still reach its net, and only then is it freed. HT_IGNORE ends a transaction
  // without telling the filters.
  if (net->host) HTHost_removeNet(net->host, net, status);
  if (status != HT_IGNORE) HTNet_executeAfterAll(net->request, status);
  HTNet_delete(net);
  return 1;
}

// Readies the record for another try on the same host, protocol and transport: the old response
// and the byte counts go, while resumeSkip and repeats are kept.
int HTNet_clear(HTNet* net) {
  if (!net) return 0;
  if (net->request) {
    HTRequest_setResponse(net->request, nullptr);
    HTRequest_setInitialized(net->request, 0);
  }
  net->rawBytesRead = net->headerBytesRead = net->bodyBytesRead = 0;
  net->rawBytesWritten = net->headerBytesWritten = net->bodyBytesWritten = 0;
  return 1;
}

int HTNet_count() { return netCount; }

int HTNet_newClient(HTRequest* request) {
  if (!request || !HTRequest_nominalAddress(request)) return 0;
  // The before filters come first because one of them may answer the request itself, which stops
  // the launch, or set the physical address. The nominal address is filled in only if none has.
  if (HTNet_executeBeforeAll(request) != HT_FILTER_GO_ON) return 0;
  if (!HTRequest_physicalAddress(request)) HTRequest_setPhysicalAddress(request, HTRequest_nominalAddress(request));
  const char* physical = HTRequest_physicalAddress(request);
  const char* proxy = HTRequest_proxy(request);
  // With a proxy, its scheme picks the protocol: an ftp address behind an http proxy is served by
  // the module for http.
  char* scheme = HTParse(proxy ? proxy : physical, nullptr, PARSE_ACCESS);
  HTProtocol* protocol = scheme && *scheme ? HTProtocol_find(request, scheme) : nullptr;
  free(scheme);
  if (!protocol || !HTProtocol_load(protocol)) {
    HTTRACE(SHOW_PROTOCOL_TRACE, "Net Object.. no protocol module serves %s\n", physical);
    return 0;
  }
  HTTransport* transport = HTTransport_find(HTProtocol_transport(protocol));
  if (!transport) return 0;
  // Local access works in each online mode. Otherwise HT_OFFLINE_EXCEPT_PROXY lets a request with
  // a proxy through but asks for cached answers only, and other modes than HT_ONLINE refuse it.
  if (transport->id != HT_TP_LOCAL) {
    int mode = HTLib_onlineMode();
    if (mode == HT_OFFLINE_EXCEPT_PROXY && proxy)
      HTRequest_addCacheControl(request, "only-if-cached", "");
    else if (mode != HT_ONLINE)
      return 0;
  }
  HTHost* host = HTHost_for(request, physical, uint16_t(HTProtocol_port(protocol)));
  if (!host) return 0;
  HTNet* net = HTNet_new();
  if (!net) return 0;
  net->request = request;
  net->host = host;
  net->transport = transport;
  net->protocol = protocol;
  net->load = HTProtocol_load(protocol);
  net->preemptive = HTRequest_preemptive(request) || HTProtocol_preemptive(protocol);
  net->sendsBody = HTRequest_postCallback(request) != nullptr;
  HTRequest_setNet(request, net);
  if (HTHost_addNet(host, net) >= 0) return 1;
  // The host refused the record, so both links are undone before the delete and the request keeps
  // no pointer to freed memory.
  HTRequest_setNet(request, nullptr);
  net->host = nullptr;
  HTNet_delete(net);
  return 0;
}

HTRequest* HTNet_request(HTNet* net) { return net ? net->request : nullptr; }
void HTNet_setRequest(HTNet* net, HTRequest* request) {
  if (net) net->request = request;
}
HTHost* HTNet_host(HTNet* net) { return net ? net->host : nullptr; }
void HTNet_setHost(HTNet* net, HTHost* host) {
  if (net) net->host = host;
}
HTTransport* HTNet_transport(HTNet* net) { return net ? net->transport : nullptr; }
void HTNet_setTransport(HTNet* net, HTTransport* transport) {
  if (net) net->transport = transport;
}
HTProtocol* HTNet_protocol(HTNet* net) { return net ? net->protocol : nullptr; }
void HTNet_setProtocol(HTNet* net, HTProtocol* protocol) {
  if (net) net->protocol = protocol;
}
HTStream* HTNet_readStream(HTNet* net) { return net ? net->readStream : nullptr; }
void HTNet_setReadStream(HTNet* net, HTStream* stream) {
  if (net) net->readStream = stream;
}
int HTNet_preemptive(HTNet* net) { return net && net->preemptive ? 1 : 0; }

void HTNet_setEventHandler(HTNet* net, HTEventCallback* handler, void* context) {
  if (!net) return;
  // The count moves only when a handler appears or goes away. Replacing one handler by another
  // leaves it alone, and so does clearing twice.
  bool had = net->eventHandler != nullptr;
  net->eventHandler = handler;
  net->eventContext = context;
  // The host counts the members of its pipeline that have started.
  if (net->host && had != (handler != nullptr) && HTHost_inPipeline(net->host, net))
    HTHost_adjustRunning(net->host, handler ? 1 : -1);
}

HTEventCallback* HTNet_eventHandler(HTNet* net, void** context) {
  if (!net) return nullptr;
  if (context) *context = net->eventContext;
  return net->eventHandler;
}

int HTNet_addRawBytesRead(HTNet* net, int64_t d) { return AddCounter(net, &HTNet::rawBytesRead, d); }
int HTNet_addHeaderBytesRead(HTNet* net, int64_t d) { return AddCounter(net, &HTNet::headerBytesRead, d); }
int HTNet_addBodyBytesRead(HTNet* net, int64_t d) { return AddCounter(net, &HTNet::bodyBytesRead, d); }
int HTNet_addRawBytesWritten(HTNet* net, int64_t d) { return AddCounter(net, &HTNet::rawBytesWritten, d); }
int HTNet_addHeaderBytesWritten(HTNet* net, int64_t d) { return AddCounter(net, &HTNet::headerBytesWritten, d); }
int HTNet_addBodyBytesWritten(HTNet* net, int64_t d) { return AddCounter(net, &HTNet::bodyBytesWritten, d); }

// ---- filter lists ----

int HTNetCall_addBefore(HTList* list, HTNetBefore* filter, const char* tmpl, void* context, int order) {
  return filter ? Add(list, filter, nullptr, tmpl, context, 0, order) : 0;
}
int HTNetCall_addAfter(HTList* list, HTNetAfter* filter, const char* tmpl, void* context, int status, int order) {
  return filter ? Add(list, nullptr, filter, tmpl, context, status, order) : 0;
}
int HTNetCall_deleteBefore(HTList* list, HTNetBefore* filter) {
  RemoveWhere(list, [&](FILTER* f) { return f->before == filter; });
  return 0;
}
int HTNetCall_deleteAfter(HTList* list, HTNetAfter* filter) {
  RemoveWhere(list, [&](FILTER* f) { return f->after == filter; });
  return 0;
}
// Compares the stored status itself: filters registered for HT_ALL stay unless HT_ALL is what is
// passed. The answer is 1 even if nothing matched.
int HTNetCall_deleteAfterStatus(HTList* list, int status) {
  if (!list) return 0;
  RemoveWhere(list, [&](FILTER* f) { return f->status == status; });
  return 1;
}
int HTNetCall_deleteBeforeAll(HTList* list) { return DeleteAll(list); }
int HTNetCall_deleteAfterAll(HTList* list) { return DeleteAll(list); }

int HTNetCall_executeBefore(HTList* list, HTRequest* request) {
  const char* address = MatchAddress(request);
  if (!list || !request || !address) return 0;
  HTList* cur = list;
  // HTList_nextObject moves cur along, which is why the walk uses a copy of the list pointer. A
  // filter without a template runs for each address.
  while (FILTER* f = static_cast<FILTER*>(HTList_nextObject(cur))) {
    if (f->tmpl && !HTStrMatch(f->tmpl, address)) continue;
    int answer = f->before(request, f->context, 0);
    if (answer != HT_FILTER_GO_ON) return answer;
    address = MatchAddress(request);  // a filter may have moved the request
  }
  return 0;
}

int HTNetCall_executeAfter(HTList* list, HTRequest* request, int status) {
  if (status == HT_IGNORE) return 0;
  const char* address = MatchAddress(request);
  if (!list || !request || !address) return 0;
  HTResponse* response = HTRequest_response(request);
  HTList* cur = list;
  while (FILTER* f = static_cast<FILTER*>(HTList_nextObject(cur))) {
    // A filter runs for its own status or, registered with HT_ALL, for each one; the template is
    // tried only after that.
    if (f->status != status && f->status != HT_ALL) continue;
    if (f->tmpl && !HTStrMatch(f->tmpl, address)) continue;
    int answer = f->after(request, response, f->context, status);
    if (answer != HT_FILTER_GO_ON) return answer;
    address = MatchAddress(request);
  }
  return 0;
}

int HTNet_executeBeforeAll(HTRequest* request) {
  int override = 0;
  HTList* own = HTRequest_before(request, &override);
  if (own) {
    int answer = HTNetCall_executeBefore(own, request);
    if (answer != HT_FILTER_GO_ON) return answer;
  }
  // With override set the request's own filters replace the global ones, even when it has no list
  // of its own.
  return override ? 0 : HTNetCall_executeBefore(globalBefore, request);
}

int HTNet_executeAfterAll(HTRequest* request, int status) {
  int override = 0;
  HTList* own = HTRequest_after(request, &override);
  if (own) {
    int answer = HTNetCall_executeAfter(own, request, status);
    if (answer != HT_FILTER_GO_ON) return answer;
  }
  return override ? 0 : HTNetCall_executeAfter(globalAfter, request, status);
}

int HTNet_addBefore(HTNetBefore* filter, const char* tmpl, void* context, int order) {
  // The list is made at the first registration, and again at the next one after
  // HTNetFilter_deleteAll.
  if (!globalBefore && !(globalBefore = HTList_new())) return 0;
  return HTNetCall_addBefore(globalBefore, filter, tmpl, context, order);
}
int HTNet_addAfter(HTNetAfter* filter, const char* tmpl, void* context, int status, int order) {
  if (!globalAfter && !(globalAfter = HTList_new())) return 0;
  return HTNetCall_addAfter(globalAfter, filter, tmpl, context, status, order);
}
int HTNet_deleteBefore(HTNetBefore* filter) { return HTNetCall_deleteBefore(globalBefore, filter); }
int HTNet_deleteAfter(HTNetAfter* filter) { return HTNetCall_deleteAfter(globalAfter, filter); }
int HTNet_deleteAfterStatus(int status) { return HTNetCall_deleteAfterStatus(globalAfter, status); }

void HTNetFilter_deleteAll() {
  DeleteAll(globalBefore);
  DeleteAll(globalAfter);
  globalBefore = globalAfter = nullptr;
}
