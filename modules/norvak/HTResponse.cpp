#include "HTResponse.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "HTParse.h"
#include "HTString.h"

struct HTResponse {
  char* title;
  int64_t date;
  int64_t lastModified;
  int64_t age;
  int64_t expires;
  char* etag;
  char* contentBase;
  char* contentLocation;
  int64_t length;
  HTAtom* format;
  HTAssocList* formatParams;
  HTList* languages;
  HTList* encodings;
  HTList* transfers;
  HTAtom* scriptType;
  HTAtom* styleType;
  HTAssocList* connection;
  HTAssocList* protocol;
  HTAssocList* protocolInfo;
  HTAssocList* protocolRequest;
  HTAssocList* cacheControl;
  int cacheWarning;
  int cachable;
  HTAssocList* ranges;
  HTAssocList* variants;
  char* redirection;
  int64_t retryTime;
  uint32_t allowed;
  char* realm;
  char* scheme;
  HTAssocList* challenge;
  HTAssocList* headers;
  HTList* headerCursor;  // element of the last findHeader match
  HTAssocList* trailer;
};

namespace {
enum LIST_KIND { REPLACE, ADD_FRONT, APPEND };

int AddTo(HTAssocList** list, const char* name, const char* value, LIST_KIND kind) {
  if (!*list && !(*list = HTAssocList_new())) return 0;
  switch (kind) {
    case REPLACE: return HTAssocList_replaceObject(*list, name, value);
    case ADD_FRONT: return HTAssocList_addObject(*list, name, value);
    case APPEND: return HTAssocList_appendObject(*list, name, value);
  }
  return 0;
}

int DeleteAll(HTAssocList** list) {
  if (!*list) return 0;
  HTAssocList_delete(*list);
  *list = nullptr;
  return 1;
}

int AddUniqueAtom(HTList** list, HTAtom* atom) {
  if (!atom) return 0;
  if (!*list && !(*list = HTList_new())) return 0;
  if (HTList_indexOf(*list, atom) >= 0) return 0;
  return HTList_addObject(*list, atom);
}
}  // namespace

HTResponse* HTResponse_new() {
  HTResponse* r = static_cast<HTResponse*>(calloc(1, sizeof(HTResponse)));
  if (!r) return nullptr;
  r->lastModified = -1;
  r->expires = -1;
  r->length = -1;
  r->retryTime = -1;
  r->format = HTAtom_for("www/unknown");
  return r;
}

void HTResponse_delete(HTResponse* r) {
  if (!r) return;
  free(r->title);
  free(r->etag);
  free(r->contentBase);
  free(r->contentLocation);
  HTAssocList_delete(r->formatParams);
  HTList_delete(r->languages);
  HTList_delete(r->encodings);
  HTList_delete(r->transfers);
  for (HTAssocList* l : {r->connection, r->protocol, r->protocolInfo, r->protocolRequest, r->cacheControl,
                         r->ranges, r->variants})
    HTAssocList_delete(l);
  free(r->redirection);
  free(r->realm);
  free(r->scheme);
  HTAssocList_delete(r->challenge);
  HTAssocList_delete(r->headers);
  HTAssocList_delete(r->trailer);
  free(r);
}

// Owned texts: getter and copying setter.
#define HT_RESPONSE_TEXT(Name, Setter, Field)                                     \
  const char* HTResponse_##Name(HTResponse* r) { return r ? r->Field : nullptr; } \
  void HTResponse_##Setter(HTResponse* r, const char* v) {                        \
    if (r) HTSACopy(&r->Field, v);                                                \
  }

int64_t HTResponse_date(HTResponse* r) { return r ? r->date : 0; }
void HTResponse_setDate(HTResponse* r, int64_t v) {
  if (r) r->date = v;
}
int64_t HTResponse_lastModified(HTResponse* r) { return r ? r->lastModified : -1; }
void HTResponse_setLastModified(HTResponse* r, int64_t v) {
  if (r) r->lastModified = v;
}
int64_t HTResponse_age(HTResponse* r) { return r ? r->age : 0; }
void HTResponse_setAge(HTResponse* r, int64_t v) {
  if (r) r->age = v;
}
int64_t HTResponse_expires(HTResponse* r) { return r ? r->expires : -1; }
void HTResponse_setExpires(HTResponse* r, int64_t v) {
  if (r) r->expires = v;
}
int64_t HTResponse_length(HTResponse* r) { return r ? r->length : -1; }
void HTResponse_setLength(HTResponse* r, int64_t v) {
  if (r) r->length = v;
}
int64_t HTResponse_retryTime(HTResponse* r) { return r ? r->retryTime : -1; }
void HTResponse_setRetryTime(HTResponse* r, int64_t v) {
  if (r) r->retryTime = v;
}
HTAtom* HTResponse_format(HTResponse* r) { return r ? r->format : nullptr; }
void HTResponse_setFormat(HTResponse* r, HTAtom* v) {
  if (r) r->format = v;
}
HTAtom* HTResponse_scriptType(HTResponse* r) { return r ? r->scriptType : nullptr; }
void HTResponse_setScriptType(HTResponse* r, HTAtom* v) {
  if (r) r->scriptType = v;
}
HTAtom* HTResponse_styleType(HTResponse* r) { return r ? r->styleType : nullptr; }
void HTResponse_setStyleType(HTResponse* r, HTAtom* v) {
  if (r) r->styleType = v;
}
int HTResponse_cacheWarning(HTResponse* r) { return r ? r->cacheWarning : 0; }
void HTResponse_setCacheWarning(HTResponse* r, int v) {
  if (r) r->cacheWarning = v;
}
void HTResponse_setCachable(HTResponse* r, int v) {
  if (r) r->cachable = v;
}
uint32_t HTResponse_allow(HTResponse* r) { return r ? r->allowed : 0; }
void HTResponse_setAllow(HTResponse* r, uint32_t v) {
  if (r) r->allowed = v;
}
void HTResponse_appendAllow(HTResponse* r, uint32_t v) {
  if (r) r->allowed |= v;
}

HT_RESPONSE_TEXT(title, setTitle, title)
HT_RESPONSE_TEXT(etag, setEtag, etag)
HT_RESPONSE_TEXT(location, setLocation, contentLocation)
HT_RESPONSE_TEXT(redirection, setRedirection, redirection)
HT_RESPONSE_TEXT(realm, setRealm, realm)
HT_RESPONSE_TEXT(scheme, setScheme, scheme)

void HTResponse_setBase(HTResponse* r, const char* v) {
  if (r) HTSACopy(&r->contentBase, v);
}
const char* HTResponse_base(HTResponse* r) {
  if (!r) return nullptr;
  if (r->contentBase) return r->contentBase;
  return HTURL_isAbsolute(r->contentLocation) ? r->contentLocation : nullptr;
}

HTAssocList* HTResponse_formatParam(HTResponse* r) { return r ? r->formatParams : nullptr; }
int HTResponse_addFormatParam(HTResponse* r, const char* name, const char* value) {
  return r ? AddTo(&r->formatParams, name, value, REPLACE) : 0;
}
const char* HTResponse_charset(HTResponse* r) {
  return r ? HTAssocList_findObject(r->formatParams, "charset") : nullptr;
}
int HTResponse_setCharset(HTResponse* r, const char* charset) {
  return HTResponse_addFormatParam(r, "charset", charset);
}

HTList* HTResponse_language(HTResponse* r) { return r ? r->languages : nullptr; }
int HTResponse_addLanguage(HTResponse* r, HTAtom* language) {
  if (!r || !language) return 0;
  if (!r->languages && !(r->languages = HTList_new())) return 0;
  return HTList_addObject(r->languages, language);
}
HTList* HTResponse_encoding(HTResponse* r) { return r ? r->encodings : nullptr; }
int HTResponse_addEncoding(HTResponse* r, HTAtom* coding) { return r ? AddUniqueAtom(&r->encodings, coding) : 0; }
HTList* HTResponse_transfer(HTResponse* r) { return r ? r->transfers : nullptr; }
int HTResponse_addTransfer(HTResponse* r, HTAtom* coding) { return r ? AddUniqueAtom(&r->transfers, coding) : 0; }

// Association lists: getter, adder of the given kind, delete-all.
#define HT_RESPONSE_LIST(Name, Adder, Deleter, Field, Kind)                      \
  HTAssocList* HTResponse_##Name(HTResponse* r) { return r ? r->Field : nullptr; } \
  int HTResponse_##Adder(HTResponse* r, const char* name, const char* value) {     \
    return r ? AddTo(&r->Field, name, value, Kind) : 0;                            \
  }                                                                                \
  int HTResponse_##Deleter(HTResponse* r) { return r ? DeleteAll(&r->Field) : 0; }

HT_RESPONSE_LIST(connection, addConnection, deleteConnectionAll, connection, REPLACE)
HT_RESPONSE_LIST(protocol, addProtocol, deleteProtocolAll, protocol, ADD_FRONT)
HT_RESPONSE_LIST(protocolInfo, addProtocolInfo, deleteProtocolInfoAll, protocolInfo, ADD_FRONT)
HT_RESPONSE_LIST(protocolRequest, addProtocolRequest, deleteProtocolRequestAll, protocolRequest, ADD_FRONT)
HT_RESPONSE_LIST(cacheControl, addCacheControl, deleteCacheControlAll, cacheControl, REPLACE)
HT_RESPONSE_LIST(range, addRange, deleteRangeAll, ranges, ADD_FRONT)
HT_RESPONSE_LIST(variant, addVariant, deleteVariantAll, variants, REPLACE)
HT_RESPONSE_LIST(challenge, addChallenge, deleteChallengeAll, challenge, ADD_FRONT)

HTAssocList* HTResponse_header(HTResponse* r) { return r ? r->headers : nullptr; }
int HTResponse_addHeader(HTResponse* r, const char* name, const char* value) {
  return r ? AddTo(&r->headers, name, value, APPEND) : 0;
}
HTAssocList* HTResponse_trailer(HTResponse* r) { return r ? r->trailer : nullptr; }
int HTResponse_addTrailer(HTResponse* r, const char* name, const char* value) {
  return r ? AddTo(&r->trailer, name, value, ADD_FRONT) : 0;
}

const char* HTResponse_findHeader(HTResponse* r, const char* name) {
  if (!r || !name || !r->headers) return nullptr;
  HTList* cur = r->headerCursor ? r->headerCursor : r->headers;
  while (HTAssoc* pair = static_cast<HTAssoc*>(HTList_nextObject(cur))) {
    if (!strcasecomp(HTAssoc_name(pair), name)) {
      r->headerCursor = cur;
      return HTAssoc_value(pair);
    }
  }
  r->headerCursor = nullptr;
  return nullptr;
}

namespace {
// A cache-control directive by name (prefix, ignoring case, as the lists
// match); present even when it has no value.
HTAssoc* Directive(HTResponse* r, const char* name) {
  if (!r) return nullptr;
  HTList* cur = r->cacheControl;
  size_t n = strlen(name);
  while (HTAssoc* pair = static_cast<HTAssoc*>(HTList_nextObject(cur)))
    if (!strncasecomp(HTAssoc_name(pair), name, int(n))) return pair;
  return nullptr;
}
}  // namespace

int HTResponse_isCachable(HTResponse* r) {
  if (!r || !r->cachable) return 0;
  if (!r->cacheControl) return r->cachable;
  if (Directive(r, "no-store")) return 0;
  // "no-cache" without a value forbids caching; one naming fields does not.
  const char* noCache = HTResponse_noCache(r);
  if (noCache && !*noCache) return 0;
  return r->cachable;
}

int64_t HTResponse_maxAge(HTResponse* r) {
  HTAssoc* d = Directive(r, "max-age");
  return d && HTAssoc_value(d) ? atol(HTAssoc_value(d)) : -1;
}

int HTResponse_mustRevalidate(HTResponse* r) { return Directive(r, "must-revalidate") ? 1 : 0; }

const char* HTResponse_noCache(HTResponse* r) {
  HTAssoc* d = Directive(r, "no-cache");
  if (!d) return nullptr;
  return HTAssoc_value(d) ? HTAssoc_value(d) : "";
}
