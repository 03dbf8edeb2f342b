/*
 * Holds what an answer's headers said, both as parsed values and as the raw header lines. The
 * lines are packed into one growing block by AppendLine and read back by ReadLine, which the
 * lookup, removal and iteration functions share. HTResponse_header turns the block into an
 * association list on request, and from then on adding and removing headers keeps the two in step.
 * Seldom-set values sit in a second record made by More, and the caching questions at the end are
 * answered from the cache-control list.
 */
#include "HTResponse.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "HTParse.h"
#include "HTRecordFields.h"
#include "HTString.h"

// What only some answers carry (redirections, challenges, ranges, languages,
// protocol extensions...) lives in a record of its own, made when the first
// of it is set.
struct HTResponseMore {
  // The texts in this record are owned copies, freed by DeleteMore.
  char* title;
  char* contentBase;
  // Also serves as the base address when no content base is set and this one is absolute.
  char* contentLocation;
  char* redirection;
  char* realm;
  char* scheme;
  int64_t age;
  // -1 until set, the one field here whose initial value is not zero.
  int64_t retryTime;
  HTList* languages;
  // Atoms are not freed with the record.
  HTAtom* scriptType;
  HTAtom* styleType;
  HTAssocList* connection;
  HTAssocList* protocol;
  HTAssocList* protocolInfo;
  HTAssocList* protocolRequest;
  HTAssocList* ranges;
  HTAssocList* variants;
  HTAssocList* challenge;
  HTAssocList* trailer;
  int cacheWarning;
  // A bit mask; HTResponse_appendAllow adds bits and the plain setter replaces them all.
  uint32_t allowed;
};

struct HTResponse {
  // 0 when unknown, whereas the next three fields use -1.
  int64_t date;
  int64_t lastModified;
  int64_t expires;
  int64_t length;
  HTAtom* format;
  char* etag;
  HTAssocList* formatParams;
  // Each coding is kept once, see AddUniqueAtom.
  HTList* encodings;
  HTList* transfers;
  HTAssocList* cacheControl;
  // The header lines in arrival order, one block: each a mark byte (the
  // value bit, and the number of a common name), the name unless it is
  // common, and the value, both NUL-terminated.
  char* lines;
  HTAssocList* lineList;  // the lines as an association list, made when asked for
  HTResponseMore* more;
  // The used part ends on a line boundary and never exceeds linesSize; ReadLine depends on this,
  // as it does no bounds check of its own.
  uint32_t linesUsed;
  uint32_t linesSize;
  uint32_t cursor;  // just past the line of the last findHeader match; 0 for none
  // 0 in a new response, so HTResponse_isCachable says no until somebody sets it.
  int cachable;
};

namespace {
// How AddTo treats a name: replace its entry, or keep repeats with the newest in front or at the
// end.
enum LIST_KIND { REPLACE, ADD_FRONT, APPEND };
// The upper limit is 2^30 bytes, so offsets and sizes fit the 32-bit fields with room to spare.
enum : uint32_t { LINES_FIRST_SIZE = 256, LINES_MAX = 0x40000000 };

// Makes the list on first use; 0 when the list or the entry cannot be made.
int AddTo(HTAssocList** list, const char* name, const char* value, LIST_KIND kind) {
  if (!*list && !(*list = HTAssocList_new())) return 0;
  switch (kind) {
    case REPLACE: return HTAssocList_replaceObject(*list, name, value);
    case ADD_FRONT: return HTAssocList_addObject(*list, name, value);
    case APPEND: return HTAssocList_appendObject(*list, name, value);
  }
  return 0;
}

// Clears the pointer as well, so that the list can be made afresh later; 0 when there was none.
int DeleteAll(HTAssocList** list) {
  if (!*list) return 0;
  HTAssocList_delete(*list);
  *list = nullptr;
  return 1;
}

// Answers 0 for a duplicate as well as for a failure, so 0 alone does not tell a caller that
// memory ran out.
int AddUniqueAtom(HTList** list, HTAtom* atom) {
  if (!atom) return 0;
  if (!*list && !(*list = HTList_new())) return 0;
  if (HTList_indexOf(*list, atom) >= 0) return 0;
  return HTList_addObject(*list, atom);
}

// The seldom-set fields, made with their initial values on first use; null
// when memory is exhausted (the setter then does nothing).
HTResponseMore* More(HTResponse* r) {
  if (!r) return nullptr;
  if (r->more) return r->more;
  HTResponseMore* m = static_cast<HTResponseMore*>(calloc(1, sizeof(HTResponseMore)));
  if (!m) return nullptr;
  // Must agree with the initial value given to the retryTime accessor below, or the answer would
  // change once any other field makes this record.
  m->retryTime = -1;
  return r->more = m;
}

// Each owned field added to the second record needs its release here.
void DeleteMore(HTResponseMore* m) {
  if (!m) return;
  free(m->title);
  free(m->contentBase);
  free(m->contentLocation);
  HTList_delete(m->languages);
  for (HTAssocList* l : {m->connection, m->protocol, m->protocolInfo, m->protocolRequest, m->ranges, m->variants})
    HTAssocList_delete(l);
  free(m->redirection);
  free(m->realm);
  free(m->scheme);
  HTAssocList_delete(m->challenge);
  HTAssocList_delete(m->trailer);
  free(m);
}

// Names most answers carry, spelled as servers send them: a line with one of
// these keeps its number in the mark byte instead of the name.
const char* const kCommonNames[] = {
    "Date", "Server", "Content-Type", "Content-Length", "Last-Modified", "Connection", "ETag", "Accept-Ranges",
    "Cache-Control", "Expires", "Set-Cookie", "Transfer-Encoding", "Content-Encoding", "Location", "Vary",
    "Keep-Alive", "Age", "Pragma", "Content-Language", "Content-Range", "Content-Disposition", "Allow", "Link",
    "Via", "Alt-Svc", "Retry-After", "Upgrade", "WWW-Authenticate", "Content-Security-Policy", "Referrer-Policy",
    "Strict-Transport-Security", "X-Content-Type-Options", "X-Frame-Options", "Access-Control-Allow-Origin",
    "Sec-WebSocket-Accept", "Content-Location",
};
// Numbers start at 1 and have seven bits of the mark byte, which leaves room for 127 names.
constexpr size_t kCommonCount = sizeof kCommonNames / sizeof kCommonNames[0];
static_assert(kCommonCount < 128, "a name's number and the value bit share the mark byte");
// Bit 0 tells whether there is a value, and the bits above it hold the name's number.
// "Content-Type" is number 3, so with a value its mark is 3 << 1 | 1 = 7; a mark of 1 means a
// value and a name written out in full.
enum : unsigned char { MARK_VALUE = 1, MARK_NAME_SHIFT = 1 };

// The number of a common name (from 1), or 0.
unsigned CommonName(const char* name) {
  // The comparison respects case: "date" is not taken for "Date" but stored in full, so a name
  // reads back exactly as it was sent.
  for (size_t i = 0; i < kCommonCount; i++)
    if (kCommonNames[i][0] == name[0] && !strcmp(kCommonNames[i], name)) return unsigned(i + 1);
  return 0;
}

// Reads the line at `*at`, moving past it.
void ReadLine(const HTResponse* r, uint32_t* at, const char** name, const char** value) {
  // The offset must be the start of a line below linesUsed. The pointers handed out lead into the
  // block, or into the name table for a common name, and those into the block go stale when it
  // moves or is compacted.
  const char* p = r->lines + *at;
  // Read as unsigned, so that a large number in the mark cannot turn negative before the shift.
  unsigned char mark = static_cast<unsigned char>(*p++);
  if (unsigned common = mark >> MARK_NAME_SHIFT) {
    *name = kCommonNames[common - 1];
  } else {
    *name = p;
    p += strlen(p) + 1;
  }
  *value = mark & MARK_VALUE ? p : nullptr;
  // A line without a value still has an empty string stored, so this step is right for both cases.
  p += strlen(p) + 1;
  *at = uint32_t(p - r->lines);
}

// Adds one line at the end, growing the block if needed. Name and value must not point into the
// block itself, since growing may move it.
int AppendLine(HTResponse* r, const char* name, const char* value) {
  unsigned common = CommonName(name);
  size_t nameSize = common ? 0 : strlen(name) + 1;
  size_t valueSize = value ? strlen(value) + 1 : 1;
  // One byte is for the mark. "Date" with the value "x" takes 1 + 0 + 2 = 3 bytes; "Foo" without a
  // value takes 1 + 4 + 1 = 6.
  size_t need = r->linesUsed + 1 + nameSize + valueSize;
  if (need > LINES_MAX) return 0;
  if (need > r->linesSize) {
    // Starts at 256 bytes and doubles, which keeps reallocations few. A line too long even for
    // that gets exactly the size it needs.
    size_t size = r->linesSize ? 2 * size_t(r->linesSize) : size_t(LINES_FIRST_SIZE);
    if (size < need) size = need;
    if (size > LINES_MAX) size = LINES_MAX;
    char* lines = static_cast<char*>(realloc(r->lines, size));
    // A failed realloc leaves the old block valid, and nothing in the record has changed yet, so
    // the earlier lines survive.
    if (!lines) return 0;
    r->lines = lines;
    r->linesSize = uint32_t(size);
  }
  char* p = r->lines + r->linesUsed;
  *p++ = char(common << MARK_NAME_SHIFT | (value ? MARK_VALUE : 0));
  // Copies nothing for a common name, whose size is 0.
  memcpy(p, name, nameSize);
  p += nameSize;
  if (value)
    memcpy(p, value, valueSize);
  else
    *p = 0;
  // Set last, so the line counts only once it is complete.
  r->linesUsed = uint32_t(need);
  return 1;
}
}  // namespace

// A zeroed record in which the times and the length that 0 could not mark as unknown are set to
// -1.
HTResponse* HTResponse_new() {
  HTResponse* r = static_cast<HTResponse*>(calloc(1, sizeof(HTResponse)));
  if (!r) return nullptr;
  r->lastModified = -1;
  r->expires = -1;
  r->length = -1;
  r->format = HTAtom_for("www/unknown");
  return r;
}

void HTResponse_delete(HTResponse* r) {
  if (!r) return;
  free(r->etag);
  HTAssocList_delete(r->formatParams);
  HTList_delete(r->encodings);
  HTList_delete(r->transfers);
  HTAssocList_delete(r->cacheControl);
  free(r->lines);
  HTAssocList_delete(r->lineList);
  // Goes to the overload for HTResponseMore, which accepts null.
  DeleteMore(r->more);
  free(r);
}

#define HT_RESPONSE_VALUE(...) HT_RECORD_VALUE(HTResponse, __VA_ARGS__)
#define HT_RESPONSE_MORE(...) HT_RECORD_MORE(HTResponse, __VA_ARGS__)
#define HT_RESPONSE_MORE_TEXT(...) HT_RECORD_MORE_TEXT(HTResponse, __VA_ARGS__)

HT_RESPONSE_VALUE(int64_t, date, Date, date, 0)
HT_RESPONSE_VALUE(int64_t, lastModified, LastModified, lastModified, -1)
HT_RESPONSE_VALUE(int64_t, expires, Expires, expires, -1)
HT_RESPONSE_VALUE(int64_t, length, Length, length, -1)
HT_RESPONSE_VALUE(HTAtom*, format, Format, format, nullptr)
HT_RESPONSE_MORE(int64_t, age, Age, age, 0, 0)
HT_RESPONSE_MORE(int64_t, retryTime, RetryTime, retryTime, -1, -1)
HT_RESPONSE_MORE(HTAtom*, scriptType, ScriptType, scriptType, nullptr, nullptr)
HT_RESPONSE_MORE(HTAtom*, styleType, StyleType, styleType, nullptr, nullptr)
HT_RESPONSE_MORE(int, cacheWarning, CacheWarning, cacheWarning, 0, 0)
HT_RESPONSE_MORE(uint32_t, allow, Allow, allowed, 0, 0)

void HTResponse_setCachable(HTResponse* r, int v) {
  if (r) r->cachable = v;
}
// Adds methods to the mask and keeps those already there; a zero mask makes no second record.
void HTResponse_appendAllow(HTResponse* r, uint32_t v) {
  if (!r || (!r->more && !v)) return;
  if (HTResponseMore* m = More(r)) m->allowed |= v;
}

const char* HTResponse_etag(HTResponse* r) { return r ? r->etag : nullptr; }
void HTResponse_setEtag(HTResponse* r, const char* v) {
  if (r) HTSACopy(&r->etag, v);
}
HT_RESPONSE_MORE_TEXT(title, setTitle, title)
HT_RESPONSE_MORE_TEXT(location, setLocation, contentLocation)
HT_RESPONSE_MORE_TEXT(redirection, setRedirection, redirection)
HT_RESPONSE_MORE_TEXT(realm, setRealm, realm)
HT_RESPONSE_MORE_TEXT(scheme, setScheme, scheme)

void HTResponse_setBase(HTResponse* r, const char* v) {
  if (!r || (!r->more && !v)) return;
  if (HTResponseMore* m = More(r)) HTSACopy(&m->contentBase, v);
}
// An explicit base wins. Failing that, the content location is used if it is absolute; a relative
// one gives null, as it cannot serve as a base.
const char* HTResponse_base(HTResponse* r) {
  if (!r || !r->more) return nullptr;
  if (r->more->contentBase) return r->more->contentBase;
  return HTURL_isAbsolute(r->more->contentLocation) ? r->more->contentLocation : nullptr;
}

HTAssocList* HTResponse_formatParam(HTResponse* r) { return r ? r->formatParams : nullptr; }
// A parameter given again replaces the earlier value.
int HTResponse_addFormatParam(HTResponse* r, const char* name, const char* value) {
  return r ? AddTo(&r->formatParams, name, value, REPLACE) : 0;
}
// The charset has no field of its own: it is the "charset" entry among the format parameters, for
// the setter below too.
const char* HTResponse_charset(HTResponse* r) {
  return r ? HTAssocList_findObject(r->formatParams, "charset") : nullptr;
}
int HTResponse_setCharset(HTResponse* r, const char* charset) {
  return HTResponse_addFormatParam(r, "charset", charset);
}

HTList* HTResponse_language(HTResponse* r) { return r && r->more ? r->more->languages : nullptr; }
// Unlike the codings, languages are not checked for duplicates.
int HTResponse_addLanguage(HTResponse* r, HTAtom* language) {
  if (!r || !language) return 0;
  HTResponseMore* m = More(r);
  if (!m || (!m->languages && !(m->languages = HTList_new()))) return 0;
  return HTList_addObject(m->languages, language);
}
HTList* HTResponse_encoding(HTResponse* r) { return r ? r->encodings : nullptr; }
int HTResponse_addEncoding(HTResponse* r, HTAtom* coding) { return r ? AddUniqueAtom(&r->encodings, coding) : 0; }
HTList* HTResponse_transfer(HTResponse* r) { return r ? r->transfers : nullptr; }
int HTResponse_addTransfer(HTResponse* r, HTAtom* coding) { return r ? AddUniqueAtom(&r->transfers, coding) : 0; }

HTAssocList* HTResponse_cacheControl(HTResponse* r) { return r ? r->cacheControl : nullptr; }
// A directive given again replaces the earlier one.
int HTResponse_addCacheControl(HTResponse* r, const char* name, const char* value) {
  return r ? AddTo(&r->cacheControl, name, value, REPLACE) : 0;
}
int HTResponse_deleteCacheControlAll(HTResponse* r) { return r ? DeleteAll(&r->cacheControl) : 0; }

// Seldom-set association lists: getter, adder of the given kind, delete-all.
#define HT_RESPONSE_LIST(Name, Adder, Deleter, Field, Kind)                                         \
  HTAssocList* HTResponse_##Name(HTResponse* r) { return r && r->more ? r->more->Field : nullptr; } \
  int HTResponse_##Adder(HTResponse* r, const char* name, const char* value) {                      \
    HTResponseMore* m = More(r);                                                                    \
    return m ? AddTo(&m->Field, name, value, Kind) : 0;                                             \
  }                                                                                                 \
  int HTResponse_##Deleter(HTResponse* r) { return r && r->more ? DeleteAll(&r->more->Field) : 0; }

// REPLACE suits lists where the latest value counts. ADD_FRONT keeps repeated names, so a second
// challenge of the same name does not push out the first; the newest comes first.
HT_RESPONSE_LIST(connection, addConnection, deleteConnectionAll, connection, REPLACE)
HT_RESPONSE_LIST(protocol, addProtocol, deleteProtocolAll, protocol, ADD_FRONT)
HT_RESPONSE_LIST(protocolInfo, addProtocolInfo, deleteProtocolInfoAll, protocolInfo, ADD_FRONT)
HT_RESPONSE_LIST(protocolRequest, addProtocolRequest, deleteProtocolRequestAll, protocolRequest, ADD_FRONT)
HT_RESPONSE_LIST(range, addRange, deleteRangeAll, ranges, ADD_FRONT)
HT_RESPONSE_LIST(variant, addVariant, deleteVariantAll, variants, REPLACE)
HT_RESPONSE_LIST(challenge, addChallenge, deleteChallengeAll, challenge, ADD_FRONT)

HTAssocList* HTResponse_trailer(HTResponse* r) { return r && r->more ? r->more->trailer : nullptr; }
// Trailer entries have no delete-all of their own and are freed with the second record.
int HTResponse_addTrailer(HTResponse* r, const char* name, const char* value) {
  HTResponseMore* m = More(r);
  return m ? AddTo(&m->trailer, name, value, ADD_FRONT) : 0;
}

// Answers 1 once the line is in the block, whatever becomes of the list.
int HTResponse_addHeader(HTResponse* r, const char* name, const char* value) {
  if (!r || !name || !AppendLine(r, name, value)) return 0;
  // The block is what counts. If the list cannot take the new entry it is dropped, and the next
  // HTResponse_header builds it again from the block; a list pointer obtained earlier is then
  // stale.
  if (r->lineList && !HTAssocList_appendObject(r->lineList, name, value)) DeleteAll(&r->lineList);
  return 1;
}

// Removes the lines whose names begin with the given text, ignoring case: "Content-" takes out
// both Content-Type and Content-Length. Answers 1 if at least one line went.
int HTResponse_removeHeader(HTResponse* r, const char* name) {
  if (!r || !name || !r->linesUsed) return 0;
  int n = int(strlen(name));
  uint32_t kept = 0;
  for (uint32_t at = 0; at < r->linesUsed;) {
    uint32_t start = at;
    const char* lineName;
    const char* value;
    ReadLine(r, &at, &lineName, &value);
    if (strncasecomp(lineName, name, n)) {
      // Kept lines slide down over the removed ones. With lines of 10, 20 and 15 bytes and the
      // second removed, the third moves from offset 30 to 10 and 25 bytes remain. The target never
      // passes the read position, so unread lines stay intact; memmove is needed as the ranges can
      // overlap.
      if (kept != start) memmove(r->lines + kept, r->lines + start, at - start);
      kept += at - start;
    }
  }
  if (kept == r->linesUsed) return 0;
  r->linesUsed = kept;
  // The old position may now fall inside a line, so the next search starts from the beginning.
  r->cursor = 0;
  if (r->lineList) HTAssocList_removeObject(r->lineList, name);
  return 1;
}

// Gives back the spare room at the end of the block. Headers may still be added later at the price
// of growing again, and pointers into the block may go stale because shrinking can move it.
void HTResponse_fitHeaders(HTResponse* r) {
  if (!r || !r->lines || r->linesUsed == r->linesSize) return;
  // An empty block is freed outright, which avoids a realloc to size 0; the next line then starts
  // again at the first size.
  if (!r->linesUsed) {
    HT_FREE(r->lines);
    r->linesSize = 0;
    return;
  }
  // If shrinking fails, the larger block simply stays in use.
  if (char* lines = static_cast<char*>(realloc(r->lines, r->linesUsed))) {
    r->lines = lines;
    r->linesSize = r->linesUsed;
  }
}

// Walks the lines in arrival order, answering 0 at the end. The caller starts its cursor at 0 and
// passes it back unchanged; being the caller's own, it does not disturb HTResponse_findHeader.
// Name and value may each be null if not wanted.
int HTResponse_nextHeader(HTResponse* r, size_t* cursor, const char** name, const char** value) {
  if (!r || !cursor || *cursor >= r->linesUsed) return 0;
  uint32_t at = uint32_t(*cursor);
  const char* n;
  const char* v;
  ReadLine(r, &at, &n, &v);
  *cursor = at;
  if (name) *name = n;
  if (value) *value = v;
  return 1;
}

// The list belongs to the response and is reused by later calls. Null means no lines, or no memory
// to build the list.
HTAssocList* HTResponse_header(HTResponse* r) {
  if (!r || !r->linesUsed) return nullptr;
  if (r->lineList) return r->lineList;
  HTAssocList* list = HTAssocList_new();
  for (uint32_t at = 0; list && at < r->linesUsed;) {
    const char* n;
    const char* v;
    ReadLine(r, &at, &n, &v);
    // DeleteAll also sets the pointer to null, which ends the loop, so a partial list is never
    // returned.
    if (!HTAssocList_addObject(list, n, v)) DeleteAll(&list);
  }
  if (!list) return nullptr;
  // Each line went in front: turned round, the list keeps the arrival order.
  HTList* reversed = nullptr;
  // Relinks the nodes behind the list's head, which carries no entry itself and stays in place.
  for (HTList* node = list->next; node;) {
    HTList* next = node->next;
    node->next = reversed;
    reversed = node;
    node = next;
  }
  list->next = reversed;
  return r->lineList = list;
}

// Each call goes on after the previous match, so repeated calls with "Set-Cookie" give one cookie
// line after another, then null, after which the search starts over. The position is shared by all
// names: run one search to its null before starting another. Names must match in full here,
// ignoring case.
const char* HTResponse_findHeader(HTResponse* r, const char* name) {
  if (!r || !name || !r->linesUsed) return nullptr;
  for (uint32_t at = r->cursor; at < r->linesUsed;) {
    const char* n;
    const char* v;
    ReadLine(r, &at, &n, &v);
    if (!strcasecomp(n, name)) {
      r->cursor = at;
      // Null for a line without a value too; the cursor has still moved past it, unlike when
      // nothing is found.
      return v;
    }
  }
  r->cursor = 0;
  return nullptr;
}

namespace {
// A cache-control directive by name (prefix, ignoring case, as the lists
// match); present even when it has no value.
HTAssoc* Directive(HTResponse* r, const char* name) {
  if (!r) return nullptr;
  HTList* cur = r->cacheControl;
  size_t n = strlen(name);
  // HTList_nextObject moves cur along, and the first match from the front is taken.
  while (HTAssoc* pair = static_cast<HTAssoc*>(HTList_nextObject(cur)))
    if (!strncasecomp(HTAssoc_name(pair), name, int(n))) return pair;
  return nullptr;
}
}  // namespace

// The flag set on the response comes first: if it is 0, no directive can make the answer cachable.
// The directives can then only forbid.
int HTResponse_isCachable(HTResponse* r) {
  if (!r || !r->cachable) return 0;
  if (!r->cacheControl) return r->cachable;
  if (Directive(r, "no-store")) return 0;
  // "no-cache" without a value forbids caching; one naming fields does not.
  const char* noCache = HTResponse_noCache(r);
  if (noCache && !*noCache) return 0;
  return r->cachable;
}

// The age in seconds, so "max-age=3600" gives 3600. A missing directive or one without a value
// gives -1, while a value that is not a number gives 0, as atol does.
int64_t HTResponse_maxAge(HTResponse* r) {
  HTAssoc* d = Directive(r, "max-age");
  return d && HTAssoc_value(d) ? atol(HTAssoc_value(d)) : -1;
}

int HTResponse_mustRevalidate(HTResponse* r) { return Directive(r, "must-revalidate") ? 1 : 0; }

// Null means the directive is absent. One present without a value still gives a non-null text, and
// HTResponse_isCachable relies on that difference.
const char* HTResponse_noCache(HTResponse* r) {
  HTAssoc* d = Directive(r, "no-cache");
  if (!d) return nullptr;
  return HTAssoc_value(d) ? HTAssoc_value(d) : "";
}
