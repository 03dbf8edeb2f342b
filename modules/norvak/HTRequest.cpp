#include "HTRequest.h"

#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "HTAnchor.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTString.h"
#include "HTUtils.h"

struct HTRequest {
  uint64_t uid;
  int64_t date;
  int method;
  char* nominalAddress;
  char* physicalAddress;
  char* proxy;
  char* referrer;
  char* etag;
  char* failure;
  int64_t lastModified;
  HTUserProfile* userProfile;
  HTNet* net;
  HTResponse* response;
  int preconditions;
  uint32_t rqHd;
  uint32_t rsHd;
  uint32_t enHd;
  HTList* conversions;
  int conversionsOverride;
  HTList* encodings;
  int encodingsOverride;
  HTList* transfers;
  int transfersOverride;
  HTList* languages;
  int languagesOverride;
  HTList* charsets;
  int charsetsOverride;
  HTList* before;
  HTList* after;
  int reloadMode;
  HTAssocList* cacheControl;
  HTAssocList* ranges;
  HTAssocList* connection;
  HTAssocList* expect;
  char* realm;
  HTAssocList* credentials;
  HTAssocList* extraHeaders;
  HTStream* inputStream;
  HTAtom* inputFormat;
  HTStream* debugStream;
  HTAtom* debugFormat;
  HTStream* outputStream;
  HTPostCallback* postCallback;
  HTAnchor* entityAnchor;
  void* callback;
  void* context;
  uint8_t maxForwards;
  int preemptive;
  int negotiation;
  int flush;
  int fullURI;
  int beforeOverride;
  int afterOverride;
  int initialized;
  int challenged[2];  // a challenge came from the server [0] or the proxy [1]
  int redirections;
  char* useProxy;
};

namespace {
int DeleteList(HTAssocList** list) {
  if (!*list) return 0;
  HTAssocList_delete(*list);
  *list = nullptr;
  return 1;
}

int Replace(HTAssocList** list, const char* name, const char* value) {
  if (!*list && !(*list = HTAssocList_new())) return 0;
  return HTAssocList_replaceObject(*list, name, value);
}

int AddNew(HTAssocList** list, const char* name, const char* value) {
  if (!name) return 0;
  if (!*list && !(*list = HTAssocList_new())) return 0;
  return HTAssocList_addObject(*list, name, value);
}
}  // namespace

HTRequest* HTRequest_new() {
  HTRequest* r = static_cast<HTRequest*>(calloc(1, sizeof(HTRequest)));
  if (!r) return nullptr;
  r->rqHd = HT_RQ_DEFAULT;
  r->rsHd = HT_RS_DEFAULT;
  r->enHd = HT_EN_DEFAULT;
  r->maxForwards = HT_MAX_FORWARDS_DEFAULT;
  r->negotiation = 1;
  r->userProfile = HTLib_userProfile();
  // The library's own atoms once it runs: a new request reads no shared
  // table, so a program may make one on any thread.
  r->inputFormat = HTAtoms[HT_ATOM_ANY] ? HTAtoms[HT_ATOM_ANY] : HTAtom_for("*/*");
  r->debugFormat = HTAtoms[HT_ATOM_DEBUG] ? HTAtoms[HT_ATOM_DEBUG] : HTAtom_for("www/debug");
  return r;
}

void HTRequest_delete(HTRequest* r) {
  if (!r) return;
  free(r->nominalAddress);
  free(r->physicalAddress);
  free(r->proxy);
  free(r->referrer);
  free(r->etag);
  free(r->failure);
  if (r->net) HTNet_setRequest(r->net, nullptr);
  HTResponse_delete(r->response);
  if (r->debugStream && r->debugStream != r->inputStream) HTStream_close(r->debugStream, HT_CLOSE_RELEASE);
  if (r->inputStream) HTStream_close(r->inputStream, HT_CLOSE_RELEASE);
  HTNetCall_deleteAfterAll(r->after);
  HTNetCall_deleteBeforeAll(r->before);
  free(r->realm);
  free(r->useProxy);
  for (HTAssocList* l : {r->credentials, r->cacheControl, r->ranges, r->connection, r->expect, r->extraHeaders})
    HTAssocList_delete(l);
  HTAnchor_delete(r->entityAnchor);
  free(r);
}

// A plain field: getter answering `Null` for a null request, and setter.
#define HT_REQUEST_VALUE(Type, Getter, Name, Field, Null)                \
  Type HTRequest_##Getter(HTRequest* r) { return r ? r->Field : Null; } \
  void HTRequest_set##Name(HTRequest* r, Type v) {                      \
    if (r) r->Field = v;                                                \
  }
// An owned text: getter and copying setter.
#define HT_REQUEST_TEXT(Name, Setter, Field)                                    \
  const char* HTRequest_##Name(HTRequest* r) { return r ? r->Field : nullptr; } \
  void HTRequest_##Setter(HTRequest* r, const char* v) {                        \
    if (r) HTSACopy(&r->Field, v);                                              \
  }
// A preference list with its override flag.
#define HT_REQUEST_PREFERENCE(Getter, Name, Field)                                  \
  HTList* HTRequest_##Getter(HTRequest* r) { return r ? r->Field : nullptr; }        \
  void HTRequest_set##Name(HTRequest* r, HTList* list, int override) {               \
    if (!r) return;                                                                  \
    r->Field = list;                                                                 \
    r->Field##Override = override;                                                   \
  }
// A replacing association list: getter, adder, delete-all.
#define HT_REQUEST_LIST(Name, Adder, Deleter, Field)                                 \
  HTAssocList* HTRequest_##Name(HTRequest* r) { return r ? r->Field : nullptr; }     \
  int HTRequest_##Adder(HTRequest* r, const char* name, const char* value) {         \
    return r ? Replace(&r->Field, name, value) : 0;                                  \
  }                                                                                  \
  int HTRequest_##Deleter(HTRequest* r) { return r ? DeleteList(&r->Field) : 0; }

HT_REQUEST_VALUE(uint64_t, uid, Uid, uid, 0)
HT_REQUEST_VALUE(int64_t, date, Date, date, -1)
HT_REQUEST_VALUE(int, method, Method, method, 0)
HT_REQUEST_VALUE(int64_t, lastModified, LastModified, lastModified, -1)
HT_REQUEST_VALUE(HTUserProfile*, userProfile, UserProfile, userProfile, nullptr)
HT_REQUEST_VALUE(HTNet*, net, Net, net, nullptr)
HT_REQUEST_VALUE(int, preconditions, Preconditions, preconditions, 0)
HT_REQUEST_VALUE(uint32_t, rqHd, RqHd, rqHd, 0)
HT_REQUEST_VALUE(uint32_t, rsHd, RsHd, rsHd, 0)
HT_REQUEST_VALUE(uint32_t, enHd, EnHd, enHd, 0)
HT_REQUEST_VALUE(int, reloadMode, ReloadMode, reloadMode, 0)
HT_REQUEST_VALUE(HTStream*, inputStream, InputStream, inputStream, nullptr)
HT_REQUEST_VALUE(HTAtom*, inputFormat, InputFormat, inputFormat, nullptr)
HT_REQUEST_VALUE(HTStream*, debugStream, DebugStream, debugStream, nullptr)
HT_REQUEST_VALUE(HTAtom*, debugFormat, DebugFormat, debugFormat, nullptr)
HT_REQUEST_VALUE(HTStream*, outputStream, OutputStream, outputStream, nullptr)
HT_REQUEST_VALUE(HTPostCallback*, postCallback, PostCallback, postCallback, nullptr)
HTAnchor* HTRequest_entityAnchor(HTRequest* r) { return r ? r->entityAnchor : nullptr; }
void HTRequest_setEntityAnchor(HTRequest* r, HTAnchor* anchor) {
  if (!r) return;
  if (r->entityAnchor != anchor) HTAnchor_delete(r->entityAnchor);
  r->entityAnchor = anchor;
}
HT_REQUEST_VALUE(void*, callback, Callback, callback, nullptr)
HT_REQUEST_VALUE(void*, context, Context, context, nullptr)
HT_REQUEST_VALUE(int, preemptive, Preemptive, preemptive, 0)
HT_REQUEST_VALUE(int, negotiation, Negotiation, negotiation, 0)
HT_REQUEST_VALUE(int, flush, Flush, flush, 0)
HT_REQUEST_VALUE(int, fullURI, FullURI, fullURI, 0)
HT_REQUEST_VALUE(int, initialized, Initialized, initialized, 0)

HT_REQUEST_TEXT(nominalAddress, setNominalAddress, nominalAddress)
HT_REQUEST_TEXT(physicalAddress, setPhysicalAddress, physicalAddress)
HT_REQUEST_TEXT(proxy, setProxy, proxy)
HT_REQUEST_TEXT(etag, setEtag, etag)
HT_REQUEST_TEXT(failure, setFailure, failure)
HT_REQUEST_TEXT(realm, setRealm, realm)

HT_REQUEST_PREFERENCE(conversion, Conversion, conversions)
HT_REQUEST_PREFERENCE(encoding, Encoding, encodings)
HT_REQUEST_PREFERENCE(transfer, Transfer, transfers)
HT_REQUEST_PREFERENCE(language, Language, languages)
HT_REQUEST_PREFERENCE(charset, Charset, charsets)

HT_REQUEST_LIST(cacheControl, addCacheControl, deleteCacheControl, cacheControl)
HT_REQUEST_LIST(connection, addConnection, deleteConnection, connection)
HT_REQUEST_LIST(expect, addExpect, deleteExpect, expect)

const char* HTRequest_referrer(HTRequest* r) { return r ? r->referrer : nullptr; }
void HTRequest_setReferrer(HTRequest* r, const char* referrer) {
  if (!r) return;
  HTSACopy(&r->referrer, referrer);
  if (r->referrer)
    r->rqHd |= HT_C_REFERER;
  else
    r->rqHd &= ~uint32_t(HT_C_REFERER);
}

HTResponse* HTRequest_response(HTRequest* r) { return r ? r->response : nullptr; }
void HTRequest_setResponse(HTRequest* r, HTResponse* response) {
  if (!r) return;
  if (r->response != response) HTResponse_delete(r->response);
  r->response = response;
}
HTResponse* HTRequest_swapResponse(HTRequest* r, HTResponse* response) {
  if (!r) return nullptr;
  HTResponse* old = r->response;
  r->response = response;
  return old;
}

void HTRequest_addRqHd(HTRequest* r, uint32_t bits) {
  if (r) r->rqHd |= bits;
}
void HTRequest_addRsHd(HTRequest* r, uint32_t bits) {
  if (r) r->rsHd |= bits;
}
void HTRequest_addEnHd(HTRequest* r, uint32_t bits) {
  if (r) r->enHd |= bits;
}

HTAssocList* HTRequest_range(HTRequest* r) { return r ? r->ranges : nullptr; }
int HTRequest_addRange(HTRequest* r, const char* unit, const char* range) {
  if (!r) return 0;
  if (!r->ranges) {
    if (!(r->ranges = HTAssocList_new())) return 0;
    r->rqHd |= HT_C_RANGE;
  }
  return HTAssocList_replaceObject(r->ranges, unit, range);
}
int HTRequest_deleteRange(HTRequest* r) { return r ? DeleteList(&r->ranges) : 0; }

int HTRequest_deleteRealm(HTRequest* r) {
  if (!r || !r->realm) return 0;
  HT_FREE(r->realm);
  return 1;
}

HTAssocList* HTRequest_credentials(HTRequest* r) { return r ? r->credentials : nullptr; }
int HTRequest_addCredentials(HTRequest* r, const char* name, const char* value) {
  return r ? AddNew(&r->credentials, name, value) : 0;
}
int HTRequest_deleteCredentialsAll(HTRequest* r) { return r ? DeleteList(&r->credentials) : 0; }

HTAssocList* HTRequest_extraHeader(HTRequest* r) { return r ? r->extraHeaders : nullptr; }
int HTRequest_addExtraHeader(HTRequest* r, const char* name, const char* value) {
  // Appended, so the headers go out in the order added.
  if (!r || !name) return 0;
  if (!r->extraHeaders && !(r->extraHeaders = HTAssocList_new())) return 0;
  return HTAssocList_appendObject(r->extraHeaders, name, value);
}
int HTRequest_removeExtraHeader(HTRequest* r, const char* name) {
  return r ? HTAssocList_removeObject(r->extraHeaders, name) : 0;
}
int HTRequest_deleteExtraHeaderAll(HTRequest* r) { return r ? DeleteList(&r->extraHeaders) : 0; }

int HTRequest_maxForwards(HTRequest* r) { return r ? r->maxForwards : -1; }
void HTRequest_setMaxForwards(HTRequest* r, int forwards) {
  if (!r || forwards < 0) return;
  r->maxForwards = uint8_t(forwards & 0xFF);
  r->rqHd |= HT_C_MAX_FORWARDS;
}

int HTRequest_addBefore(HTRequest* r, HTNetBefore* filter, const char* tmpl, void* context, int order,
                        int override) {
  if (!r) return 0;
  r->beforeOverride = override;
  if (!filter) return 1;
  if (!r->before && !(r->before = HTList_new())) return 0;
  return HTNetCall_addBefore(r->before, filter, tmpl, context, order);
}

int HTRequest_addAfter(HTRequest* r, HTNetAfter* filter, const char* tmpl, void* context, int status, int order,
                       int override) {
  if (!r) return 0;
  r->afterOverride = override;
  if (!filter) return 1;
  if (!r->after && !(r->after = HTList_new())) return 0;
  return HTNetCall_addAfter(r->after, filter, tmpl, context, status, order);
}

int HTRequest_deleteBefore(HTRequest* r, HTNetBefore* filter) {
  return r && r->before ? HTNetCall_deleteBefore(r->before, filter) : 0;
}
int HTRequest_deleteAfter(HTRequest* r, HTNetAfter* filter) {
  return r && r->after ? HTNetCall_deleteAfter(r->after, filter) : 0;
}
int HTRequest_deleteAfterStatus(HTRequest* r, int status) {
  return r && r->after ? HTNetCall_deleteAfterStatus(r->after, status) : 0;
}
int HTRequest_deleteBeforeAll(HTRequest* r) {
  if (!r || !r->before) return 0;
  HTNetCall_deleteBeforeAll(r->before);
  r->before = nullptr;
  r->beforeOverride = 0;
  return 1;
}
int HTRequest_deleteAfterAll(HTRequest* r) {
  if (!r || !r->after) return 0;
  HTNetCall_deleteAfterAll(r->after);
  r->after = nullptr;
  r->afterOverride = 0;
  return 1;
}
HTList* HTRequest_before(HTRequest* r, int* override) {
  if (override) *override = r ? r->beforeOverride : 0;
  return r ? r->before : nullptr;
}
HTList* HTRequest_after(HTRequest* r, int* override) {
  if (override) *override = r ? r->afterOverride : 0;
  return r ? r->after : nullptr;
}

int HTRequest_bytesRead(HTRequest* r) {
  if (!r || !r->net) return -1;
  return int(uint32_t(HTNet_addHeaderBytesRead(r->net, 0)) + uint32_t(HTNet_addBodyBytesRead(r->net, 0)));
}
int HTRequest_bodyRead(HTRequest* r) { return r && r->net ? HTNet_addBodyBytesRead(r->net, 0) : -1; }
int HTRequest_bytesWritten(HTRequest* r) {
  if (!r || !r->net) return -1;
  return int(uint32_t(HTNet_addHeaderBytesWritten(r->net, 0)) + uint32_t(HTNet_addBodyBytesWritten(r->net, 0)));
}
int HTRequest_bodyWritten(HTRequest* r) { return r && r->net ? HTNet_addBodyBytesWritten(r->net, 0) : -1; }

int HTLaunch(HTRequest* r, int keepPhysical) {
  if (!r || !r->nominalAddress) return 0;
  if (!keepPhysical) HT_FREE(r->physicalAddress);
  if (!r->method) r->method = METHOD_GET;
  HTRequest_setResponse(r, nullptr);
  r->initialized = 0;
  r->date = int64_t(time(nullptr));
  if (HTNet_newClient(r)) return 1;
  HTNet_executeAfterAll(r, HT_ERROR);
  return 0;
}

int HTCancel(HTRequest* r) {
  HTNet* net = HTRequest_net(r);
  HTHost* host = HTNet_host(net);
  if (!host) return 0;
  HTHost_terminateNet(host, net);
  return 1;
}

int HTRequest_challenged(HTRequest* r, int proxy) { return r ? r->challenged[proxy ? 1 : 0] : 0; }
void HTRequest_setChallenged(HTRequest* r, int proxy, int flag) {
  if (r) r->challenged[proxy ? 1 : 0] = flag;
}
int HTRequest_addRedirection(HTRequest* r) { return r ? r->redirections++ : 0; }
const char* HTRequest_useProxy(HTRequest* r) { return r ? r->useProxy : nullptr; }
void HTRequest_setUseProxy(HTRequest* r, const char* proxy) {
  if (!r) return;
  if (proxy)
    HTSACopy(&r->useProxy, proxy);
  else
    HT_FREE(r->useProxy);
}
