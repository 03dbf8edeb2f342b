// What the library learned about the answer to a request: the entity's
// metainformation, cache directives, redirection and authentication data,
// and every header line as received. The request owns its response.
#pragma once
#include <cstddef>
#include <cstdint>

#include "HTAssoc.h"
#include "HTAtom.h"
#include "HTList.h"

struct HTResponse;

// Values of the cachable mark set from the status.
enum {
  HT_NO_CACHE = 0,
  HT_CACHE_ALL = 1,
  HT_CACHE_ETAG = 2,
  HT_CACHE_NOT_MODIFIED = 3,
};

// The length of a chunked body whose size is not announced.
constexpr int64_t HT_LENGTH_CHUNKED = -2;

HTResponse* HTResponse_new();
void HTResponse_delete(HTResponse* response);

const char* HTResponse_title(HTResponse* response);
void HTResponse_setTitle(HTResponse* response, const char* title);
int64_t HTResponse_date(HTResponse* response);
void HTResponse_setDate(HTResponse* response, int64_t date);
int64_t HTResponse_lastModified(HTResponse* response);
void HTResponse_setLastModified(HTResponse* response, int64_t time);
int64_t HTResponse_age(HTResponse* response);
void HTResponse_setAge(HTResponse* response, int64_t age);
int64_t HTResponse_expires(HTResponse* response);
void HTResponse_setExpires(HTResponse* response, int64_t expires);
const char* HTResponse_etag(HTResponse* response);
void HTResponse_setEtag(HTResponse* response, const char* etag);
const char* HTResponse_base(HTResponse* response);
void HTResponse_setBase(HTResponse* response, const char* base);
const char* HTResponse_location(HTResponse* response);
void HTResponse_setLocation(HTResponse* response, const char* location);
int64_t HTResponse_length(HTResponse* response);
void HTResponse_setLength(HTResponse* response, int64_t length);
HTAtom* HTResponse_format(HTResponse* response);
void HTResponse_setFormat(HTResponse* response, HTAtom* format);
HTAssocList* HTResponse_formatParam(HTResponse* response);
int HTResponse_addFormatParam(HTResponse* response, const char* name, const char* value);
const char* HTResponse_charset(HTResponse* response);
int HTResponse_setCharset(HTResponse* response, const char* charset);
HTList* HTResponse_language(HTResponse* response);
int HTResponse_addLanguage(HTResponse* response, HTAtom* language);
HTList* HTResponse_encoding(HTResponse* response);
int HTResponse_addEncoding(HTResponse* response, HTAtom* coding);
HTList* HTResponse_transfer(HTResponse* response);
int HTResponse_addTransfer(HTResponse* response, HTAtom* coding);
HTAtom* HTResponse_scriptType(HTResponse* response);
void HTResponse_setScriptType(HTResponse* response, HTAtom* type);
HTAtom* HTResponse_styleType(HTResponse* response);
void HTResponse_setStyleType(HTResponse* response, HTAtom* type);

HTAssocList* HTResponse_connection(HTResponse* response);
int HTResponse_addConnection(HTResponse* response, const char* token, const char* value);
int HTResponse_deleteConnectionAll(HTResponse* response);
HTAssocList* HTResponse_protocol(HTResponse* response);
int HTResponse_addProtocol(HTResponse* response, const char* token, const char* value);
int HTResponse_deleteProtocolAll(HTResponse* response);
HTAssocList* HTResponse_protocolInfo(HTResponse* response);
int HTResponse_addProtocolInfo(HTResponse* response, const char* token, const char* value);
int HTResponse_deleteProtocolInfoAll(HTResponse* response);
HTAssocList* HTResponse_protocolRequest(HTResponse* response);
int HTResponse_addProtocolRequest(HTResponse* response, const char* token, const char* value);
int HTResponse_deleteProtocolRequestAll(HTResponse* response);
HTAssocList* HTResponse_cacheControl(HTResponse* response);
int HTResponse_addCacheControl(HTResponse* response, const char* directive, const char* value);
int HTResponse_deleteCacheControlAll(HTResponse* response);
int HTResponse_cacheWarning(HTResponse* response);
void HTResponse_setCacheWarning(HTResponse* response, int warning);
int HTResponse_isCachable(HTResponse* response);
void HTResponse_setCachable(HTResponse* response, int mode);
int64_t HTResponse_maxAge(HTResponse* response);
int HTResponse_mustRevalidate(HTResponse* response);
const char* HTResponse_noCache(HTResponse* response);
HTAssocList* HTResponse_range(HTResponse* response);
int HTResponse_addRange(HTResponse* response, const char* unit, const char* range);
int HTResponse_deleteRangeAll(HTResponse* response);
HTAssocList* HTResponse_variant(HTResponse* response);
int HTResponse_addVariant(HTResponse* response, const char* token, const char* value);
int HTResponse_deleteVariantAll(HTResponse* response);

const char* HTResponse_redirection(HTResponse* response);
void HTResponse_setRedirection(HTResponse* response, const char* location);
int64_t HTResponse_retryTime(HTResponse* response);
void HTResponse_setRetryTime(HTResponse* response, int64_t retry);
uint32_t HTResponse_allow(HTResponse* response);
void HTResponse_setAllow(HTResponse* response, uint32_t methods);
void HTResponse_appendAllow(HTResponse* response, uint32_t methods);
const char* HTResponse_realm(HTResponse* response);
void HTResponse_setRealm(HTResponse* response, const char* realm);
const char* HTResponse_scheme(HTResponse* response);
void HTResponse_setScheme(HTResponse* response, const char* scheme);
HTAssocList* HTResponse_challenge(HTResponse* response);
int HTResponse_addChallenge(HTResponse* response, const char* scheme, const char* parameters);
int HTResponse_deleteChallengeAll(HTResponse* response);

// The header lines as received, kept in one block. HTResponse_header gives
// them as an association list, made on the first call and read-only;
// HTResponse_nextHeader walks them without making one: `*cursor` starts at
// 0, and the answer is 0 after the last line.
HTAssocList* HTResponse_header(HTResponse* response);
int HTResponse_addHeader(HTResponse* response, const char* name, const char* value);
int HTResponse_nextHeader(HTResponse* response, size_t* cursor, const char** name, const char** value);
// Removes every line whose name begins with `name` (ignoring case); 1 when
// one was there.
int HTResponse_removeHeader(HTResponse* response, const char* name);
// The header block has ended: the room kept for more lines goes back.
void HTResponse_fitHeaders(HTResponse* response);
// The next line of the named header after the previous match; null (and the
// search starts over) when there is none.
const char* HTResponse_findHeader(HTResponse* response, const char* name);
HTAssocList* HTResponse_trailer(HTResponse* response);
int HTResponse_addTrailer(HTResponse* response, const char* name, const char* value);
