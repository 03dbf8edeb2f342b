// The metadata of one entity (here: a request body): address, media type
// and parameters, length, languages, codings, dates, entity tag, allowed
// methods, and a pointer to its bytes, which stay the caller's.
#pragma once
#include <cstdint>

#include "HTAssoc.h"
#include "HTAtom.h"
#include "HTList.h"

// The structure stays opaque, so its contents are reached only through these functions. An anchor
// comes from one of the creating calls, is filled by the setters and ends with HTAnchor_delete.
// With a null anchor the getters return null, 0 or -1 and the setters do nothing.
struct HTAnchor;
struct HTUserProfile;

HTAnchor* HTAnchor_create(const char* address);
HTAnchor* HTAnchor_new();
void HTAnchor_delete(HTAnchor* anchor);
// The profile isn't used; the address is made up from the time and a counter.
HTAnchor* HTTmpAnchor(HTUserProfile* profile);

const char* HTAnchor_nominal(HTAnchor* anchor);
// Gives the nominal address when no physical one was set.
const char* HTAnchor_physical(HTAnchor* anchor);
void HTAnchor_setPhysical(HTAnchor* anchor, const char* address);
HTAtom* HTAnchor_format(HTAnchor* anchor);
void HTAnchor_setFormat(HTAnchor* anchor, HTAtom* format);
HTAssocList* HTAnchor_formatParam(HTAnchor* anchor);
// Returns 0 on failure, as the other adding calls do.
int HTAnchor_addFormatParam(HTAnchor* anchor, const char* name, const char* value);
const char* HTAnchor_charset(HTAnchor* anchor);
int HTAnchor_setCharset(HTAnchor* anchor, const char* charset);
HTAtom* HTAnchor_level(HTAnchor* anchor);
int HTAnchor_setLevel(HTAnchor* anchor, HTAtom* level);
// -1 while unknown, as for the dates and the age.
int64_t HTAnchor_length(HTAnchor* anchor);
void HTAnchor_setLength(HTAnchor* anchor, int64_t length);
HTList* HTAnchor_language(HTAnchor* anchor);
int HTAnchor_addLanguage(HTAnchor* anchor, HTAtom* language);
int HTAnchor_deleteLanguageAll(HTAnchor* anchor);
HTList* HTAnchor_encoding(HTAnchor* anchor);
int HTAnchor_addEncoding(HTAnchor* anchor, HTAtom* coding);
int HTAnchor_deleteEncoding(HTAnchor* anchor, HTAtom* coding);
int HTAnchor_deleteEncodingAll(HTAnchor* anchor);
int64_t HTAnchor_date(HTAnchor* anchor);
void HTAnchor_setDate(HTAnchor* anchor, int64_t date);
int64_t HTAnchor_expires(HTAnchor* anchor);
void HTAnchor_setExpires(HTAnchor* anchor, int64_t expires);
int64_t HTAnchor_lastModified(HTAnchor* anchor);
void HTAnchor_setLastModified(HTAnchor* anchor, int64_t modified);
int64_t HTAnchor_age(HTAnchor* anchor);
void HTAnchor_setAge(HTAnchor* anchor, int64_t age);
// The text belongs to the anchor and may be released by the next HTAnchor_setEtag.
const char* HTAnchor_etag(HTAnchor* anchor);
void HTAnchor_setEtag(HTAnchor* anchor, const char* etag);
int HTAnchor_isEtagWeak(HTAnchor* anchor);
int HTAnchor_allow(HTAnchor* anchor);
void HTAnchor_setAllow(HTAnchor* anchor, int methods);
void HTAnchor_appendAllow(HTAnchor* anchor, int methods);
const char* HTAnchor_document(HTAnchor* anchor);
// Only the pointer is kept, so the bytes must outlive their use through the anchor.
void HTAnchor_setDocument(HTAnchor* anchor, const char* bytes);
