/*
 * Implements the entity record behind the opaque HTAnchor handle, with accessors that accept a
 * null anchor. The address, physical address and entity tag are copied texts owned by the anchor,
 * as are its lists, which are made on the first addition. Charset and level have no fields of
 * their own: they are kept as media type parameters and read back from that list. HTAnchor_delete
 * releases what the anchor owns.
 */
#include "HTAnchor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "HTString.h"

// In length, the dates and age, -1 means not known. The format atom and the document pointer are
// borrowed and not freed with the anchor.
struct HTAnchor {
  char* address;
  char* physical;
  HTAtom* format;
  HTAssocList* formatParams;
  int64_t length;
  HTList* languages;
  HTList* encodings;
  int64_t date;
  int64_t expires;
  int64_t lastModified;
  int64_t age;
  char* etag;
  int allowed;
  const char* document;
};

namespace {
// Tells apart temporary anchors made within the same second.
int tmpCounter = 0;

// Makes the list on first use. Returns 0 for a null atom or when the list can't be allocated.
int AddAtom(HTList** list, HTAtom* atom) {
  if (!atom) return 0;
  if (!*list && !(*list = HTList_new())) return 0;
  return HTList_addObject(*list, atom);
}

// Clears the caller's pointer too, so a later AddAtom starts a new list instead of using the
// deleted one.
int DeleteList(HTList** list) {
  if (!*list) return 0;
  HTList_delete(*list);
  *list = nullptr;
  return 1;
}
}  // namespace

HTAnchor* HTAnchor_new() {
  HTAnchor* a = static_cast<HTAnchor*>(calloc(1, sizeof(HTAnchor)));
  if (!a) return nullptr;
  // Zero would be a real length or time, so the zeroed block isn't enough to mark these as
  // unknown.
  a->length = a->date = a->expires = a->lastModified = a->age = -1;
  return a;
}

// A null address is allowed and gives an anchor without one. If the copy fails, a plain free is
// enough because the anchor owns nothing else yet.
HTAnchor* HTAnchor_create(const char* address) {
  HTAnchor* a = HTAnchor_new();
  if (a && address && !(a->address = strdup(address))) {
    free(a);
    return nullptr;
  }
  return a;
}

void HTAnchor_delete(HTAnchor* a) {
  if (!a) return;
  free(a->address);
  free(a->physical);
  HTAssocList_delete(a->formatParams);
  HTList_delete(a->languages);
  HTList_delete(a->encodings);
  free(a->etag);
  free(a);
}

HTAnchor* HTTmpAnchor(HTUserProfile*) {
  char address[96];
  // The time is written in hexadecimal: at time 255 with the counter at 0 the name ends in
  // "tmp.ff.0".
  snprintf(address, sizeof address, "file://localhost/tmp.%lx.%d", static_cast<unsigned long>(time(nullptr)),
           tmpCounter++);
  return HTAnchor_create(address);
}

const char* HTAnchor_nominal(HTAnchor* a) { return a ? a->address : nullptr; }
// Falls back to the address until a physical one has been set.
const char* HTAnchor_physical(HTAnchor* a) { return a ? (a->physical ? a->physical : a->address) : nullptr; }
void HTAnchor_setPhysical(HTAnchor* a, const char* v) {
  if (a && v) HTSACopy(&a->physical, v);
}
HTAtom* HTAnchor_format(HTAnchor* a) { return a ? a->format : nullptr; }
void HTAnchor_setFormat(HTAnchor* a, HTAtom* v) {
  if (a) a->format = v;
}
HTAssocList* HTAnchor_formatParam(HTAnchor* a) { return a ? a->formatParams : nullptr; }
// An existing parameter is replaced rather than added twice; passing a null value leaves its old
// value in place.
int HTAnchor_addFormatParam(HTAnchor* a, const char* name, const char* value) {
  if (!a) return 0;
  if (!a->formatParams && !(a->formatParams = HTAssocList_new())) return 0;
  return HTAssocList_replaceObject(a->formatParams, name, value);
}
const char* HTAnchor_charset(HTAnchor* a) { return a ? HTAssocList_findObject(a->formatParams, "charset") : nullptr; }
int HTAnchor_setCharset(HTAnchor* a, const char* charset) { return HTAnchor_addFormatParam(a, "charset", charset); }
// The level is stored as text, so each call turns it back into an atom.
HTAtom* HTAnchor_level(HTAnchor* a) {
  const char* level = a ? HTAssocList_findObject(a->formatParams, "level") : nullptr;
  return level ? HTAtom_for(level) : nullptr;
}
int HTAnchor_setLevel(HTAnchor* a, HTAtom* level) {
  return level ? HTAnchor_addFormatParam(a, "level", HTAtom_name(level)) : 0;
}
int64_t HTAnchor_length(HTAnchor* a) { return a ? a->length : -1; }
void HTAnchor_setLength(HTAnchor* a, int64_t v) {
  if (a) a->length = v;
}
HTList* HTAnchor_language(HTAnchor* a) { return a ? a->languages : nullptr; }
int HTAnchor_addLanguage(HTAnchor* a, HTAtom* v) { return a ? AddAtom(&a->languages, v) : 0; }
int HTAnchor_deleteLanguageAll(HTAnchor* a) { return a ? DeleteList(&a->languages) : 0; }
HTList* HTAnchor_encoding(HTAnchor* a) { return a ? a->encodings : nullptr; }
int HTAnchor_addEncoding(HTAnchor* a, HTAtom* v) { return a ? AddAtom(&a->encodings, v) : 0; }
int HTAnchor_deleteEncoding(HTAnchor* a, HTAtom* v) { return a ? HTList_removeObject(a->encodings, v) : 0; }
int HTAnchor_deleteEncodingAll(HTAnchor* a) { return a ? DeleteList(&a->encodings) : 0; }
int64_t HTAnchor_date(HTAnchor* a) { return a ? a->date : -1; }
void HTAnchor_setDate(HTAnchor* a, int64_t v) {
  if (a) a->date = v;
}
int64_t HTAnchor_expires(HTAnchor* a) { return a ? a->expires : -1; }
void HTAnchor_setExpires(HTAnchor* a, int64_t v) {
  if (a) a->expires = v;
}
int64_t HTAnchor_lastModified(HTAnchor* a) { return a ? a->lastModified : -1; }
void HTAnchor_setLastModified(HTAnchor* a, int64_t v) {
  if (a) a->lastModified = v;
}
int64_t HTAnchor_age(HTAnchor* a) { return a ? a->age : -1; }
void HTAnchor_setAge(HTAnchor* a, int64_t v) {
  if (a) a->age = v;
}
const char* HTAnchor_etag(HTAnchor* a) { return a ? a->etag : nullptr; }
void HTAnchor_setEtag(HTAnchor* a, const char* etag) {
  // An equal tag needs no copy. This also covers a caller passing back the anchor's own tag
  // pointer, whose storage the copy would replace. A null tag leaves the old one.
  if (!a || !etag || (a->etag && !strcmp(a->etag, etag))) return;
  HTSACopy(&a->etag, etag);
}
// The prefix is compared without case; an anchor without a tag counts as not weak.
int HTAnchor_isEtagWeak(HTAnchor* a) { return a && a->etag && !strncasecomp(a->etag, "W/", 2) ? 1 : 0; }
int HTAnchor_allow(HTAnchor* a) { return a ? a->allowed : 0; }
void HTAnchor_setAllow(HTAnchor* a, int v) {
  if (a) a->allowed = v;
}
// Adds method bits to those already set: 1 followed by an appended 4 gives 5, where
// HTAnchor_setAllow would leave 4.
void HTAnchor_appendAllow(HTAnchor* a, int v) {
  if (a) a->allowed |= v;
}
const char* HTAnchor_document(HTAnchor* a) { return a ? a->document : nullptr; }
void HTAnchor_setDocument(HTAnchor* a, const char* bytes) {
  if (a) a->document = bytes;
}
