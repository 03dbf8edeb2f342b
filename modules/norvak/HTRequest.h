// One fetch: what to fetch (nominal and physical address, method), how
// (header masks, preferences, filters, proxy), where the answer goes (input
// stream and format) and what came back (the response and the net's counts).
#pragma once
#include <cstdint>

#include "HTAssoc.h"
#include "HTAtom.h"
#include "HTList.h"
#include "HTNet.h"
#include "HTResponse.h"
#include "HTStream.h"

struct HTRequest;
struct HTUserProfile;
struct HTAnchor;

// Request headers the HTTP writer sends.
enum HTRqHd : uint32_t {
  HT_C_ACCEPT_TYPE = 0x1,
  HT_C_ACCEPT_CHAR = 0x2,
  HT_C_ACCEPT_ENC = 0x4,
  HT_C_ACCEPT_TE = 0x8,
  HT_C_ACCEPT_LAN = 0x10,
  HT_C_CREDENTIALS = 0x20,
  HT_C_EXPECT = 0x40,
  HT_C_FROM = 0x80,
  HT_C_HOST = 0x100,
  HT_C_IMS = 0x200,
  HT_C_IF_MATCH = 0x400,
  HT_C_IF_MATCH_ANY = 0x800,
  HT_C_IF_NONE_MATCH = 0x1000,
  HT_C_IF_NONE_MATCH_ANY = 0x2000,
  HT_C_IF_RANGE = 0x4000,
  HT_C_IF_UNMOD_SINCE = 0x8000,
  HT_C_MAX_FORWARDS = 0x10000,
  HT_C_RANGE = 0x20000,
  HT_C_REFERER = 0x40000,
  HT_C_USER_AGENT = 0x80000,
  HT_C_CACHE_CONTROL = 0x100000,
  HT_C_CONNECTION = 0x200000,
  HT_C_DATE = 0x400000,
  HT_C_PRAGMA_NO_CACHE = 0x800000,
  HT_C_MESSAGE_ID = 0x2000000,
  HT_C_MIME_VERSION = 0x4000000,
  HT_RQ_DEFAULT = 0x300177,
};

// Entity headers the MIME request writer sends with a body.
enum HTEnHd : uint32_t {
  HT_E_ALLOW = 0x1,
  HT_E_CONTENT_ENCODING = 0x4,
  HT_E_CONTENT_LANGUAGE = 0x8,
  HT_E_CONTENT_LENGTH = 0x10,
  HT_E_CONTENT_TYPE = 0x100,
  HT_E_DERIVED_FROM = 0x200,
  HT_E_EXPIRES = 0x800,
  HT_E_LAST_MODIFIED = 0x1000,
  HT_E_ORIGIN = 0x4000,
  HT_E_CLIENT_HINTS = 0x8000,
  HT_E_VERSION = 0x10000,
  HT_EN_DEFAULT = 0x5B1D,
};

enum { HT_RS_DEFAULT = 0x20, HT_MAX_FORWARDS_DEFAULT = 255 };

// Writes the request body into the given stream. Answers HT_LOADED once the
// body is out, an error, or HT_OK to be called again: a write or flush that
// answered HT_WOULD_BLOCK is then repeated with the same bytes. A body of
// unknown length ends with an empty write. The bytes taken so far are
// HTNet_addBodyBytesWritten(net, 0); a request retried on a new connection
// starts again from 0, and its body must go again whole.
typedef int HTPostCallback(HTRequest* request, HTStream* target);

HTRequest* HTRequest_new();
// Starts the request (again); `keepPhysical` keeps an address a filter set.
int HTLaunch(HTRequest* request, int keepPhysical);
// Tells a running transaction to stop.
int HTCancel(HTRequest* request);
void HTRequest_delete(HTRequest* request);

uint64_t HTRequest_uid(HTRequest* request);
void HTRequest_setUid(HTRequest* request, uint64_t uid);
int64_t HTRequest_date(HTRequest* request);
void HTRequest_setDate(HTRequest* request, int64_t date);
int HTRequest_method(HTRequest* request);
void HTRequest_setMethod(HTRequest* request, int method);
const char* HTRequest_nominalAddress(HTRequest* request);
void HTRequest_setNominalAddress(HTRequest* request, const char* address);
const char* HTRequest_physicalAddress(HTRequest* request);
void HTRequest_setPhysicalAddress(HTRequest* request, const char* address);
const char* HTRequest_proxy(HTRequest* request);
void HTRequest_setProxy(HTRequest* request, const char* proxy);
const char* HTRequest_referrer(HTRequest* request);
void HTRequest_setReferrer(HTRequest* request, const char* referrer);
const char* HTRequest_etag(HTRequest* request);
void HTRequest_setEtag(HTRequest* request, const char* etag);
// Why the request failed, when a layer below knew (a certificate refused...).
const char* HTRequest_failure(HTRequest* request);
void HTRequest_setFailure(HTRequest* request, const char* text);
int64_t HTRequest_lastModified(HTRequest* request);
void HTRequest_setLastModified(HTRequest* request, int64_t time);
HTUserProfile* HTRequest_userProfile(HTRequest* request);
void HTRequest_setUserProfile(HTRequest* request, HTUserProfile* profile);
HTNet* HTRequest_net(HTRequest* request);
void HTRequest_setNet(HTRequest* request, HTNet* net);
HTResponse* HTRequest_response(HTRequest* request);
void HTRequest_setResponse(HTRequest* request, HTResponse* response);
// Puts another response in place and gives back the one there, kept: a part
// of a multipart body reads its headers into a response of its own.
HTResponse* HTRequest_swapResponse(HTRequest* request, HTResponse* response);
int HTRequest_preconditions(HTRequest* request);
void HTRequest_setPreconditions(HTRequest* request, int preconditions);

uint32_t HTRequest_rqHd(HTRequest* request);
void HTRequest_setRqHd(HTRequest* request, uint32_t mask);
void HTRequest_addRqHd(HTRequest* request, uint32_t bits);
uint32_t HTRequest_rsHd(HTRequest* request);
void HTRequest_setRsHd(HTRequest* request, uint32_t mask);
void HTRequest_addRsHd(HTRequest* request, uint32_t bits);
uint32_t HTRequest_enHd(HTRequest* request);
void HTRequest_setEnHd(HTRequest* request, uint32_t mask);
void HTRequest_addEnHd(HTRequest* request, uint32_t bits);

// Preference lists, not owned.
HTList* HTRequest_conversion(HTRequest* request);
void HTRequest_setConversion(HTRequest* request, HTList* list, int override);
HTList* HTRequest_encoding(HTRequest* request);
void HTRequest_setEncoding(HTRequest* request, HTList* list, int override);
HTList* HTRequest_transfer(HTRequest* request);
void HTRequest_setTransfer(HTRequest* request, HTList* list, int override);
HTList* HTRequest_language(HTRequest* request);
void HTRequest_setLanguage(HTRequest* request, HTList* list, int override);
HTList* HTRequest_charset(HTRequest* request);
void HTRequest_setCharset(HTRequest* request, HTList* list, int override);

// The request's own filters; `override`: only these run.
int HTRequest_addBefore(HTRequest* request, HTNetBefore* filter, const char* tmpl, void* context, int order,
                        int override);
int HTRequest_addAfter(HTRequest* request, HTNetAfter* filter, const char* tmpl, void* context, int status,
                       int order, int override);
int HTRequest_deleteBefore(HTRequest* request, HTNetBefore* filter);
int HTRequest_deleteAfter(HTRequest* request, HTNetAfter* filter);
int HTRequest_deleteAfterStatus(HTRequest* request, int status);
int HTRequest_deleteBeforeAll(HTRequest* request);
int HTRequest_deleteAfterAll(HTRequest* request);
HTList* HTRequest_before(HTRequest* request, int* override);
HTList* HTRequest_after(HTRequest* request, int* override);

int HTRequest_reloadMode(HTRequest* request);
void HTRequest_setReloadMode(HTRequest* request, int mode);

HTAssocList* HTRequest_cacheControl(HTRequest* request);
int HTRequest_addCacheControl(HTRequest* request, const char* name, const char* value);
int HTRequest_deleteCacheControl(HTRequest* request);
HTAssocList* HTRequest_range(HTRequest* request);
int HTRequest_addRange(HTRequest* request, const char* unit, const char* range);
int HTRequest_deleteRange(HTRequest* request);
HTAssocList* HTRequest_connection(HTRequest* request);
int HTRequest_addConnection(HTRequest* request, const char* name, const char* value);
int HTRequest_deleteConnection(HTRequest* request);
HTAssocList* HTRequest_expect(HTRequest* request);
int HTRequest_addExpect(HTRequest* request, const char* name, const char* value);
int HTRequest_deleteExpect(HTRequest* request);
const char* HTRequest_realm(HTRequest* request);
void HTRequest_setRealm(HTRequest* request, const char* realm);
int HTRequest_deleteRealm(HTRequest* request);
HTAssocList* HTRequest_credentials(HTRequest* request);
int HTRequest_addCredentials(HTRequest* request, const char* name, const char* value);
int HTRequest_deleteCredentialsAll(HTRequest* request);
HTAssocList* HTRequest_extraHeader(HTRequest* request);
int HTRequest_addExtraHeader(HTRequest* request, const char* name, const char* value);
int HTRequest_removeExtraHeader(HTRequest* request, const char* name);
int HTRequest_deleteExtraHeaderAll(HTRequest* request);

HTStream* HTRequest_inputStream(HTRequest* request);
void HTRequest_setInputStream(HTRequest* request, HTStream* stream);
HTAtom* HTRequest_inputFormat(HTRequest* request);
void HTRequest_setInputFormat(HTRequest* request, HTAtom* format);
HTStream* HTRequest_debugStream(HTRequest* request);
void HTRequest_setDebugStream(HTRequest* request, HTStream* stream);
HTAtom* HTRequest_debugFormat(HTRequest* request);
void HTRequest_setDebugFormat(HTRequest* request, HTAtom* format);
HTStream* HTRequest_outputStream(HTRequest* request);
void HTRequest_setOutputStream(HTRequest* request, HTStream* stream);
HTPostCallback* HTRequest_postCallback(HTRequest* request);
void HTRequest_setPostCallback(HTRequest* request, HTPostCallback* callback);
// The request body's anchor, owned by the request.
HTAnchor* HTRequest_entityAnchor(HTRequest* request);
void HTRequest_setEntityAnchor(HTRequest* request, HTAnchor* anchor);
void* HTRequest_callback(HTRequest* request);
void HTRequest_setCallback(HTRequest* request, void* callback);
void* HTRequest_context(HTRequest* request);
void HTRequest_setContext(HTRequest* request, void* context);

int HTRequest_maxForwards(HTRequest* request);
void HTRequest_setMaxForwards(HTRequest* request, int forwards);
int HTRequest_preemptive(HTRequest* request);
void HTRequest_setPreemptive(HTRequest* request, int preemptive);
int HTRequest_negotiation(HTRequest* request);
void HTRequest_setNegotiation(HTRequest* request, int negotiation);
int HTRequest_flush(HTRequest* request);
void HTRequest_setFlush(HTRequest* request, int flush);
int HTRequest_fullURI(HTRequest* request);
void HTRequest_setFullURI(HTRequest* request, int full);
int HTRequest_initialized(HTRequest* request);
void HTRequest_setInitialized(HTRequest* request, int initialized);

// Byte counts of the request's net, as 32-bit values; -1 without a net.
int HTRequest_bytesRead(HTRequest* request);
int HTRequest_bodyRead(HTRequest* request);
int HTRequest_bytesWritten(HTRequest* request);
int HTRequest_bodyWritten(HTRequest* request);

// A challenge arrived from the server (proxy 0) or the proxy (1) and no
// credentials have answered it yet.
int HTRequest_challenged(HTRequest* request, int proxy);
void HTRequest_setChallenged(HTRequest* request, int proxy, int flag);
// Counts a relaunch after a redirection; answers the count before it.
int HTRequest_addRedirection(HTRequest* request);
// A proxy that this request alone goes through (a confirmed 305 answer).
const char* HTRequest_useProxy(HTRequest* request);
void HTRequest_setUseProxy(HTRequest* request, const char* proxy);
