/*
 * Keeps the state of one fetch and starts or stops it. A zeroed main record holds the common
 * fields, and More adds a second record the first time a setter needs one; until then the getters
 * answer the values that record would start with. HTLaunch clears what the previous run left
 * behind and hands the request to the net layer, while HTCancel reaches the running transaction
 * through the net's host. The request owns its texts, association lists, filters, response and
 * entity anchor, but borrows the preference lists, user profile and net.
 */
#include "HTRequest.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "HTAnchor.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTRecordFields.h"
#include "HTString.h"
#include "HTUtils.h"

// What few requests set (proxies, filters, preferences, bodies, validators,
// authentication) lives in a record of its own, made when the first of it is
// set: most requests never make it, and one kept after its answer stays small.
struct HTRequestMore {
  // The texts in this record are owned copies, freed by DeleteMore.
  char* proxy;
  char* etag;
  char* failure;
  char* realm;
  char* useProxy;
  // 0 means not set; the getter's -1 is the answer for a null request.
  int64_t lastModified;
  // Borrowed lists: DeleteMore leaves conversions through charsets alone, so their owner must keep
  // them alive while the request uses them.
  HTList* conversions;
  HTList* encodings;
  HTList* transfers;
  HTList* languages;
  HTList* charsets;
  // The filter lists are owned and go through the HTNetCall delete calls, not a plain list delete.
  HTList* before;
  HTList* after;
  HTAssocList* cacheControl;
  HTAssocList* ranges;
  HTAssocList* connection;
  HTAssocList* expect;
  HTAssocList* credentials;
  // Closed by HTRequest_delete and not by DeleteMore, because it has to be compared with the input
  // stream first.
  HTStream* debugStream;
  HTAtom* debugFormat;
  HTPostCallback* postCallback;
  HTAnchor* entityAnchor;
  void* callback;
  int preconditions;
  uint32_t rsHd;
  // HT_REQUEST_PREFERENCE pastes "Override" onto the list field's name, so these flags must stay
  // named after their lists.
  int conversionsOverride;
  int encodingsOverride;
  int transfersOverride;
  int languagesOverride;
  int charsetsOverride;
  int beforeOverride;
  int afterOverride;
  int reloadMode;
  int negotiation;
  int fullURI;
  int challenged[2];  // a challenge came from the server [0] or the proxy [1]
  int redirections;
  // Eight bits wide, so the default of 255 is also the largest count it holds.
  uint8_t maxForwards;
};

struct HTRequest {
  uint64_t uid;
  // Seconds since the epoch, stamped anew by each HTLaunch that gets past its address check.
  int64_t date;
  char* nominalAddress;
  char* physicalAddress;  // the nominal address's own block while the two are the same text
  char* referrer;
  HTUserProfile* userProfile;
  // Not owned: deleting the request detaches the net and does not free it.
  HTNet* net;
  // Owned; replaced through HTRequest_setResponse, or handed over to the caller by
  // HTRequest_swapResponse.
  HTResponse* response;
  HTAssocList* extraHeaders;
  HTStream* inputStream;
  HTAtom* inputFormat;
  HTStream* outputStream;
  void* context;
  HTRequestMore* more;
  int method;
  uint32_t rqHd;
  uint32_t enHd;
  int preemptive;
  int flush;
  int initialized;
};

namespace {
// Takes the atom from the library's table when it is filled in, and otherwise looks it up by name.
HTAtom* DefaultDebugFormat() { return HTAtoms[HT_ATOM_DEBUG] ? HTAtoms[HT_ATOM_DEBUG] : HTAtom_for("www/debug"); }

// The rarely set fields, made with their initial values on first use; null
// when memory is exhausted (the setter then does nothing).
HTRequestMore* More(HTRequest* r) {
  if (!r) return nullptr;
  if (r->more) return r->more;
  HTRequestMore* m = static_cast<HTRequestMore*>(calloc(1, sizeof(HTRequestMore)));
  if (!m) return nullptr;
  // These starting values must agree with what the getters answer while there is no second record.
  // If they differed, setting an unrelated field would silently change, say, the negotiation flag
  // from 1 to 0.
  m->rsHd = HT_RS_DEFAULT;
  m->maxForwards = HT_MAX_FORWARDS_DEFAULT;
  m->negotiation = 1;
  m->debugFormat = DefaultDebugFormat();
  return r->more = m;
}

// Frees the physical address only when it has a block of its own. It must run while nominalAddress
// still holds the pointer that may be shared: after a change of the nominal address, the
// comparison would take a shared block for a separate one.
void ReleasePhysical(HTRequest* r) {
  if (r->physicalAddress != r->nominalAddress) free(r->physicalAddress);
  r->physicalAddress = nullptr;
}

// Answers 1 when there was a list to delete. Clearing the pointer lets the next adder start a
// fresh list.
int DeleteList(HTAssocList** list) {
  if (!*list) return 0;
  HTAssocList_delete(*list);
  *list = nullptr;
  return 1;
}

// Makes the list on first use and replaces an entry of the same name; 0 when the list cannot be
// made.
int Replace(HTAssocList** list, const char* name, const char* value) {
  if (!*list && !(*list = HTAssocList_new())) return 0;
  return HTAssocList_replaceObject(*list, name, value);
}

// Adds without replacing. The name is checked before the list is made, so a null name leaves no
// empty list behind.
int AddNew(HTAssocList** list, const char* name, const char* value) {
  if (!name) return 0;
  if (!*list && !(*list = HTAssocList_new())) return 0;
  return HTAssocList_addObject(*list, name, value);
}

// Frees what the second record owns. The debug stream must already have been dealt with by
// HTRequest_delete, since the pointer to it is lost here.
void DeleteMore(HTRequestMore* m) {
  if (!m) return;
  free(m->proxy);
  free(m->etag);
  free(m->failure);
  HTNetCall_deleteAfterAll(m->after);
  HTNetCall_deleteBeforeAll(m->before);
  free(m->realm);
  free(m->useProxy);
  for (HTAssocList* l : {m->credentials, m->cacheControl, m->ranges, m->connection, m->expect})
    HTAssocList_delete(l);
  HTAnchor_delete(m->entityAnchor);
  free(m);
}
}  // namespace

// Whatever is not set here starts as zero from calloc. That includes the method, which HTLaunch
// turns into GET if it is still 0.
HTRequest* HTRequest_new() {
  HTRequest* r = static_cast<HTRequest*>(calloc(1, sizeof(HTRequest)));
  if (!r) return nullptr;
  r->rqHd = HT_RQ_DEFAULT;
  r->enHd = HT_EN_DEFAULT;
  // Borrowed from the library; HTRequest_delete does not free it.
  r->userProfile = HTLib_userProfile();
  // The library's own atom once it runs: a new request reads no shared
  // table, so a program may make one on any thread.
  r->inputFormat = HTAtoms[HT_ATOM_ANY] ? HTAtoms[HT_ATOM_ANY] : HTAtom_for("*/*");
  return r;
}

// Closes the input and debug streams but leaves the output stream and the context to whoever set
// them.
void HTRequest_delete(HTRequest* r) {
  if (!r) return;
  // Comes before the nominal address is freed, as the two may be one block.
  ReleasePhysical(r);
  free(r->nominalAddress);
  free(r->referrer);
  // The net must forget the request before its memory goes, or it would keep a dangling pointer.
  if (r->net) HTNet_setRequest(r->net, nullptr);
  HTResponse_delete(r->response);
  // Both roles may be filled by one stream, which must be closed once. The pointer is read here
  // because DeleteMore frees the record that holds it.
  HTStream* debug = r->more ? r->more->debugStream : nullptr;
  if (debug && debug != r->inputStream) HTStream_close(debug, HT_CLOSE_RELEASE);
  if (r->inputStream) HTStream_close(r->inputStream, HT_CLOSE_RELEASE);
  HTAssocList_delete(r->extraHeaders);
  DeleteMore(r->more);
  free(r);
}

// These put the record type in front, so that the lists below name just the value type, getter,
// setter, field and fallback values.
#define HT_REQUEST_VALUE(...) HT_RECORD_VALUE(HTRequest, __VA_ARGS__)
#define HT_REQUEST_MORE(...) HT_RECORD_MORE(HTRequest, __VA_ARGS__)
#define HT_REQUEST_MORE_TEXT(...) HT_RECORD_MORE_TEXT(HTRequest, __VA_ARGS__)
// A preference list with its override flag.
#define HT_REQUEST_PREFERENCE(Getter, Name, Field)                                          \
  HTList* HTRequest_##Getter(HTRequest* r) { return r && r->more ? r->more->Field : nullptr; } \
  void HTRequest_set##Name(HTRequest* r, HTList* list, int override) {                       \
    if (!r || (!r->more && !list && !override)) return;                                      \
    if (HTRequestMore* m = More(r)) {                                                        \
      m->Field = list;                                                                       \
      m->Field##Override = override;                                                         \
    }                                                                                        \
  }
// A replacing association list: getter, adder, delete-all.
#define HT_REQUEST_LIST(Name, Adder, Deleter, Field)                                              \
  HTAssocList* HTRequest_##Name(HTRequest* r) { return r && r->more ? r->more->Field : nullptr; } \
  int HTRequest_##Adder(HTRequest* r, const char* name, const char* value) {                      \
    HTRequestMore* m = More(r);                                                                   \
    return m ? Replace(&m->Field, name, value) : 0;                                               \
  }                                                                                               \
  int HTRequest_##Deleter(HTRequest* r) { return r && r->more ? DeleteList(&r->more->Field) : 0; }

// The last argument is the answer for a null request, not the starting value: a new request's date
// reads 0, not -1.
HT_REQUEST_VALUE(uint64_t, uid, Uid, uid, 0)
HT_REQUEST_VALUE(int64_t, date, Date, date, -1)
HT_REQUEST_VALUE(int, method, Method, method, 0)
HT_REQUEST_VALUE(HTUserProfile*, userProfile, UserProfile, userProfile, nullptr)
HT_REQUEST_VALUE(HTNet*, net, Net, net, nullptr)
HT_REQUEST_VALUE(uint32_t, rqHd, RqHd, rqHd, 0)
HT_REQUEST_VALUE(uint32_t, enHd, EnHd, enHd, 0)
HT_REQUEST_VALUE(HTStream*, inputStream, InputStream, inputStream, nullptr)
HT_REQUEST_VALUE(HTAtom*, inputFormat, InputFormat, inputFormat, nullptr)
HT_REQUEST_VALUE(HTStream*, outputStream, OutputStream, outputStream, nullptr)
HT_REQUEST_VALUE(void*, context, Context, context, nullptr)
HT_REQUEST_VALUE(int, preemptive, Preemptive, preemptive, 0)
HT_REQUEST_VALUE(int, flush, Flush, flush, 0)
HT_REQUEST_VALUE(int, initialized, Initialized, initialized, 0)

HT_REQUEST_MORE(int64_t, lastModified, LastModified, lastModified, -1, 0)
HT_REQUEST_MORE(int, preconditions, Preconditions, preconditions, 0, 0)
HT_REQUEST_MORE(uint32_t, rsHd, RsHd, rsHd, 0, uint32_t(HT_RS_DEFAULT))
HT_REQUEST_MORE(int, reloadMode, ReloadMode, reloadMode, 0, 0)
HT_REQUEST_MORE(HTStream*, debugStream, DebugStream, debugStream, nullptr, nullptr)
HT_REQUEST_MORE(HTPostCallback*, postCallback, PostCallback, postCallback, nullptr, nullptr)
HT_REQUEST_MORE(void*, callback, Callback, callback, nullptr, nullptr)
HT_REQUEST_MORE(int, negotiation, Negotiation, negotiation, 0, 1)
HT_REQUEST_MORE(int, fullURI, FullURI, fullURI, 0, 0)

HT_REQUEST_MORE_TEXT(proxy, setProxy, proxy)
HT_REQUEST_MORE_TEXT(etag, setEtag, etag)
HT_REQUEST_MORE_TEXT(failure, setFailure, failure)
HT_REQUEST_MORE_TEXT(realm, setRealm, realm)

HT_REQUEST_PREFERENCE(conversion, Conversion, conversions)
HT_REQUEST_PREFERENCE(encoding, Encoding, encodings)
HT_REQUEST_PREFERENCE(transfer, Transfer, transfers)
HT_REQUEST_PREFERENCE(language, Language, languages)
HT_REQUEST_PREFERENCE(charset, Charset, charsets)

HT_REQUEST_LIST(cacheControl, addCacheControl, deleteCacheControl, cacheControl)
HT_REQUEST_LIST(connection, addConnection, deleteConnection, connection)
HT_REQUEST_LIST(expect, addExpect, deleteExpect, expect)

HTAtom* HTRequest_debugFormat(HTRequest* r) {
  // Without a second record this answers the same format that More would store in one.
  if (!r) return nullptr;
  return r->more ? r->more->debugFormat : DefaultDebugFormat();
}
// Unlike the macro setters it makes the second record even for null, because null differs from the
// default format and has to be remembered.
void HTRequest_setDebugFormat(HTRequest* r, HTAtom* format) {
  if (HTRequestMore* m = More(r)) m->debugFormat = format;
}

HTAnchor* HTRequest_entityAnchor(HTRequest* r) { return r && r->more ? r->more->entityAnchor : nullptr; }
// Takes over the anchor and deletes the one it replaces. Setting null on a request without a
// second record has nothing to release and returns early.
void HTRequest_setEntityAnchor(HTRequest* r, HTAnchor* anchor) {
  if (!r || (!r->more && !anchor)) return;
  HTRequestMore* m = More(r);
  if (!m) {
    HTAnchor_delete(anchor);  // owned from here on, even when it cannot be kept
    return;
  }
  // Setting the same anchor again must not delete it.
  if (m->entityAnchor != anchor) HTAnchor_delete(m->entityAnchor);
  m->entityAnchor = anchor;
}

const char* HTRequest_nominalAddress(HTRequest* r) { return r ? r->nominalAddress : nullptr; }
void HTRequest_setNominalAddress(HTRequest* r, const char* address) {
  if (!r) return;
  // A physical address sharing the old block keeps it as its own.
  if (r->physicalAddress == r->nominalAddress) r->nominalAddress = nullptr;
  HTSACopy(&r->nominalAddress, address);
}

const char* HTRequest_physicalAddress(HTRequest* r) { return r ? r->physicalAddress : nullptr; }
// Stores no second copy when the text equals the nominal address: both fields then point to one
// block, which ReleasePhysical and HTRequest_setNominalAddress must recognise.
void HTRequest_setPhysicalAddress(HTRequest* r, const char* address) {
  if (!r) return;
  // The pointer test spares the comparison when a caller passes the nominal address itself.
  if (address && r->nominalAddress && (address == r->nominalAddress || !strcmp(address, r->nominalAddress))) {
    ReleasePhysical(r);
    r->physicalAddress = r->nominalAddress;
    return;
  }
  // Copied before the old address is released, because the argument may point into that very
  // block. If the copy fails, the physical address ends up null.
  char* copy = address ? strdup(address) : nullptr;
  ReleasePhysical(r);
  r->physicalAddress = copy;
}

const char* HTRequest_referrer(HTRequest* r) { return r ? r->referrer : nullptr; }
// Keeps the Referer bit of the header mask in step with the text.
void HTRequest_setReferrer(HTRequest* r, const char* referrer) {
  if (!r) return;
  HTSACopy(&r->referrer, referrer);
  // Tests the stored copy, not the argument, so that the bit is on when there is a text to send.
  if (r->referrer)
    r->rqHd |= HT_C_REFERER;
  else
    r->rqHd &= ~uint32_t(HT_C_REFERER);
}

HTResponse* HTRequest_response(HTRequest* r) { return r ? r->response : nullptr; }
// Takes ownership and deletes the previous response, unless it is the same one.
void HTRequest_setResponse(HTRequest* r, HTResponse* response) {
  if (!r) return;
  if (r->response != response) HTResponse_delete(r->response);
  r->response = response;
}
// Deletes nothing: the caller becomes the owner of the returned response and has to put it back or
// delete it.
HTResponse* HTRequest_swapResponse(HTRequest* r, HTResponse* response) {
  if (!r) return nullptr;
  HTResponse* old = r->response;
  r->response = response;
  return old;
}

void HTRequest_addRqHd(HTRequest* r, uint32_t bits) {
  if (r) r->rqHd |= bits;
}
// Bits already in the default need no second record. With none made, 0x20 changes nothing, while
// 0x21 leaves 0x1 after masking, so the record is made and its mask becomes 0x21.
void HTRequest_addRsHd(HTRequest* r, uint32_t bits) {
  if (r && (r->more || bits & ~uint32_t(HT_RS_DEFAULT)))
    if (HTRequestMore* m = More(r)) m->rsHd |= bits;
}
void HTRequest_addEnHd(HTRequest* r, uint32_t bits) {
  if (r) r->enHd |= bits;
}

HTAssocList* HTRequest_range(HTRequest* r) { return r && r->more ? r->more->ranges : nullptr; }
// Replaces the range of the same unit.
int HTRequest_addRange(HTRequest* r, const char* unit, const char* range) {
  HTRequestMore* m = More(r);
  if (!m) return 0;
  if (!m->ranges) {
    if (!(m->ranges = HTAssocList_new())) return 0;
    // The first range also switches on the Range header, so callers need not touch the mask.
    r->rqHd |= HT_C_RANGE;
  }
  return HTAssocList_replaceObject(m->ranges, unit, range);
}
int HTRequest_deleteRange(HTRequest* r) { return r && r->more ? DeleteList(&r->more->ranges) : 0; }

// Answers 1 when a realm was set, 0 when there was nothing to delete.
int HTRequest_deleteRealm(HTRequest* r) {
  if (!r || !r->more || !r->more->realm) return 0;
  HT_FREE(r->more->realm);
  return 1;
}

HTAssocList* HTRequest_credentials(HTRequest* r) { return r && r->more ? r->more->credentials : nullptr; }
// The name is checked before More, so a bad call does not make the second record. Entries are
// added, not replaced.
int HTRequest_addCredentials(HTRequest* r, const char* name, const char* value) {
  if (!r || !name) return 0;
  HTRequestMore* m = More(r);
  return m ? AddNew(&m->credentials, name, value) : 0;
}
int HTRequest_deleteCredentialsAll(HTRequest* r) { return r && r->more ? DeleteList(&r->more->credentials) : 0; }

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

// -1 is for a null request; otherwise the answer lies between 0 and 255.
int HTRequest_maxForwards(HTRequest* r) {
  if (!r) return -1;
  return r->more ? int(r->more->maxForwards) : int(HT_MAX_FORWARDS_DEFAULT);
}
// Negative counts are ignored. The field keeps the low eight bits, so 10 stays 10 but 256 is
// stored as 0. Setting a count also switches on the Max-Forwards header.
void HTRequest_setMaxForwards(HTRequest* r, int forwards) {
  if (!r || forwards < 0) return;
  HTRequestMore* m = More(r);
  if (!m) return;
  m->maxForwards = uint8_t(forwards & 0xFF);
  r->rqHd |= HT_C_MAX_FORWARDS;
}

// The override flag belongs to the whole list, so the latest call decides it for the filters added
// earlier too.
int HTRequest_addBefore(HTRequest* r, HTNetBefore* filter, const char* tmpl, void* context, int order,
                        int override) {
  HTRequestMore* m = More(r);
  if (!m) return 0;
  m->beforeOverride = override;
  // A null filter is a way to change the flag alone, and counts as success.
  if (!filter) return 1;
  if (!m->before && !(m->before = HTList_new())) return 0;
  return HTNetCall_addBefore(m->before, filter, tmpl, context, order);
}

// Works as HTRequest_addBefore does, with the status passed along to the filter list.
int HTRequest_addAfter(HTRequest* r, HTNetAfter* filter, const char* tmpl, void* context, int status, int order,
                       int override) {
  HTRequestMore* m = More(r);
  if (!m) return 0;
  m->afterOverride = override;
  if (!filter) return 1;
  if (!m->after && !(m->after = HTList_new())) return 0;
  return HTNetCall_addAfter(m->after, filter, tmpl, context, status, order);
}

// Removing the last filter this way leaves the list and its override flag in place;
// HTRequest_deleteBeforeAll resets both.
int HTRequest_deleteBefore(HTRequest* r, HTNetBefore* filter) {
  return r && r->more && r->more->before ? HTNetCall_deleteBefore(r->more->before, filter) : 0;
}
int HTRequest_deleteAfter(HTRequest* r, HTNetAfter* filter) {
  return r && r->more && r->more->after ? HTNetCall_deleteAfter(r->more->after, filter) : 0;
}
int HTRequest_deleteAfterStatus(HTRequest* r, int status) {
  return r && r->more && r->more->after ? HTNetCall_deleteAfterStatus(r->more->after, status) : 0;
}
int HTRequest_deleteBeforeAll(HTRequest* r) {
  if (!r || !r->more || !r->more->before) return 0;
  HTNetCall_deleteBeforeAll(r->more->before);
  r->more->before = nullptr;
  // The flag goes with the list: left set, it would keep other filters from running although the
  // request has none of its own.
  r->more->beforeOverride = 0;
  return 1;
}
int HTRequest_deleteAfterAll(HTRequest* r) {
  if (!r || !r->more || !r->more->after) return 0;
  HTNetCall_deleteAfterAll(r->more->after);
  r->more->after = nullptr;
  r->more->afterOverride = 0;
  return 1;
}
// Gives the list and, if asked, its override flag; the flag is written as 0 when there is no
// second record.
HTList* HTRequest_before(HTRequest* r, int* override) {
  HTRequestMore* m = r ? r->more : nullptr;
  if (override) *override = m ? m->beforeOverride : 0;
  return m ? m->before : nullptr;
}
HTList* HTRequest_after(HTRequest* r, int* override) {
  HTRequestMore* m = r ? r->more : nullptr;
  if (override) *override = m ? m->afterOverride : 0;
  return m ? m->after : nullptr;
}

// Adding 0 reads a counter without changing it. The sum is made in unsigned arithmetic, where
// passing 32 bits wraps round and does not overflow a signed int.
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

// Answers 1 once a net has been made for the request. Without a nominal address it answers 0 at
// once and no filter runs.
int HTLaunch(HTRequest* r, int keepPhysical) {
  if (!r || !r->nominalAddress) return 0;
  // Dropping the physical address lets this run work it out from the nominal one again.
  if (!keepPhysical) ReleasePhysical(r);
  if (!r->method) r->method = METHOD_GET;
  // Frees the previous answer, so pointers into it must not be used after a relaunch.
  HTRequest_setResponse(r, nullptr);
  r->initialized = 0;
  r->date = int64_t(time(nullptr));
  if (HTNet_newClient(r)) return 1;
  // No net was made that could report the failure, so the after filters are run here and still
  // hear how the request ended.
  HTNet_executeAfterAll(r, HT_ERROR);
  return 0;
}

// Answers 1 when a host was told to end the net, and 0 when there is no host to tell.
int HTCancel(HTRequest* r) {
  HTNet* net = HTRequest_net(r);
  HTHost* host = HTNet_host(net);
  if (!host) return 0;
  HTHost_terminateNet(host, net);
  return 1;
}

// Any non-zero proxy argument selects slot 1.
int HTRequest_challenged(HTRequest* r, int proxy) { return r && r->more ? r->more->challenged[proxy ? 1 : 0] : 0; }
void HTRequest_setChallenged(HTRequest* r, int proxy, int flag) {
  if (!r || (!r->more && !flag)) return;
  if (HTRequestMore* m = More(r)) m->challenged[proxy ? 1 : 0] = flag;
}
// The first call answers 0, the second 1, and so on. HTLaunch does not reset the count, so it
// covers a whole chain of relaunches. It also answers 0 when memory runs out.
int HTRequest_addRedirection(HTRequest* r) {
  HTRequestMore* m = More(r);
  return m ? m->redirections++ : 0;
}
const char* HTRequest_useProxy(HTRequest* r) { return r && r->more ? r->more->useProxy : nullptr; }
// Null clears the proxy, and makes no second record if none was there.
void HTRequest_setUseProxy(HTRequest* r, const char* proxy) {
  if (!r || (!r->more && !proxy)) return;
  if (HTRequestMore* m = More(r)) HTSACopy(&m->useProxy, proxy);
}
