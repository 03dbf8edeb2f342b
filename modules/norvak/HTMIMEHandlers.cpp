/*
 * Turns the value of a received header into fields of the response or facts about the remote host.
 * HTMIMEInit puts a table of names and handlers into the parser set, whose dispatch then passes a
 * header's name and value to the matching handler as writable text. A handler walks the value with
 * a cursor and may lower words in place, so the value can't be read again afterwards as it was
 * received. What holds for one answer goes to the response, while connection state, range units,
 * public methods and the server name go to the host. Every handler returns 0, whatever the value
 * held.
 */
#include "HTMIMEHandlers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "HTHost.h"
#include "HTMethod.h"
#include "HTParse.h"
#include "HTRequest.h"
#include "HTString.h"
#include "HTWWWStr.h"

namespace {
HTHost* HostOf(HTRequest* request) { return HTNet_host(HTRequest_net(request)); }

// Works in place and returns the same pointer, so a call can stand inside an argument; null comes
// back as null. The cast keeps bytes above 127 from reaching HT_lower as negative numbers.
char* Lower(char* text) {
  for (char* p = text; p && *p; p++) *p = char(HT_lower(static_cast<unsigned char>(*p)));
  return text;
}

// Calls `add` with the first and second field ("" when none) of each
// comma-separated element that has a first field.
template <typename ADD>
void EachElement(char* value, ADD add) {
  char* cursor = value;
  while (char* element = HTNextPair(&cursor)) {
    // The fields are read through a second cursor, so the outer one stays at the start of the next
    // element. "max-age=60, no-cache" gives add("max-age", "60") and then add("no-cache", "").
    char* inner = element;
    char* name = HTNextField(&inner);
    if (!name) continue;
    char* second = HTNextField(&inner);
    // The empty string is a literal behind a const_cast, so `add` must not write to its second
    // argument.
    add(name, second ? second : const_cast<char*>(""));
  }
}

// The address made absolute against the request's nominal address.
void SetRedirection(HTRequest* request, HTResponse* response, const char* address) {
  // An absolute address is stored as it came. A relative one is joined first: "c.html" received
  // for /a/b.html becomes /a/c.html.
  if (HTURL_isAbsolute(address)) {
    HTResponse_setRedirection(response, address);
    return;
  }
  char* full = HTParse(address, HTRequest_nominalAddress(request), PARSE_ALL);
  // HTSimplify gets the address of `full` and may change the pointer, so the free below takes
  // whatever `full` holds after the call.
  if (full) HTResponse_setRedirection(response, HTSimplify(&full));
  free(full);
}

// Serves the headers that a client sends rather than receives. Being registered still matters:
// dispatch reports them as found and doesn't go on to the wildcard templates.
int Ignore(HTRequest*, HTResponse*, char*, char*) { return 0; }

// Reading stops at the first character that is no digit, so "60s" gives 60. Text without a leading
// number gives 0, and a number too large is held at the 64-bit limit.
int64_t Decimal(const char* text) { return text ? strtoll(text, nullptr, 10) : 0; }

// The shape shared by the three HTResponse functions for the protocol headers, so that one reader
// serves them all.
typedef int AddPair(HTResponse*, const char*, const char*);
void AddSExp(HTResponse* response, char* value, AddPair* add) {
  char* cursor = value;
  char* parameters = nullptr;
  // Only the first expression of the value is used; a name without parameters is passed on with an
  // empty string.
  if (char* name = HTNextSExp(&cursor, &parameters)) add(response, name, parameters ? parameters : "");
}
}  // namespace

int HTMIME_accept(HTRequest* r, HTResponse* s, char* n, char* v) { return Ignore(r, s, n, v); }
int HTMIME_acceptCharset(HTRequest* r, HTResponse* s, char* n, char* v) { return Ignore(r, s, n, v); }
int HTMIME_acceptEncoding(HTRequest* r, HTResponse* s, char* n, char* v) { return Ignore(r, s, n, v); }
int HTMIME_acceptLanguage(HTRequest* r, HTResponse* s, char* n, char* v) { return Ignore(r, s, n, v); }
int HTMIME_authorization(HTRequest* r, HTResponse* s, char* n, char* v) { return Ignore(r, s, n, v); }
int HTMIME_maxForwards(HTRequest* r, HTResponse* s, char* n, char* v) { return Ignore(r, s, n, v); }
int HTMIME_proxyAuthorization(HTRequest* r, HTResponse* s, char* n, char* v) { return Ignore(r, s, n, v); }
int HTMIME_range(HTRequest* r, HTResponse* s, char* n, char* v) { return Ignore(r, s, n, v); }
int HTMIME_referer(HTRequest* r, HTResponse* s, char* n, char* v) { return Ignore(r, s, n, v); }
int HTMIME_upgrade(HTRequest* r, HTResponse* s, char* n, char* v) { return Ignore(r, s, n, v); }
int HTMIME_via(HTRequest* r, HTResponse* s, char* n, char* v) { return Ignore(r, s, n, v); }

int HTMIME_acceptRanges(HTRequest* request, HTResponse*, char*, char* value) {
  // Kept on the host and not on the response, because it tells what the server can do for later
  // requests too.
  if (value) HTHost_setRangeUnits(HostOf(request), value);
  return 0;
}

int HTMIME_age(HTRequest*, HTResponse* response, char*, char* value) {
  // A missing value is stored as age 0, since Decimal turns null into 0.
  HTResponse_setAge(response, Decimal(value));
  return 0;
}

int HTMIME_allow(HTRequest*, HTResponse* response, char*, char* value) {
  char* cursor = value;
  // Names for which HTMethod_enum answers 0 are passed over, and the rest of the list still
  // counts.
  while (char* field = HTNextField(&cursor))
    if (int method = HTMethod_enum(field)) HTResponse_appendAllow(response, uint32_t(method));
  return 0;
}

// Serves both www-authenticate and proxy-authenticate. Only the scheme is split off; the
// parameters stay in one piece for whoever answers the challenge. Basic realm="x" is stored as
// scheme Basic with the text realm="x".
int HTMIME_authenticate(HTRequest*, HTResponse* response, char*, char* value) {
  char* cursor = value;
  char* scheme = HTNextField(&cursor);
  if (!scheme) return 0;
  HTResponse_addChallenge(response, scheme, cursor ? cursor : "");
  HTResponse_setScheme(response, scheme);
  return 0;
}

int HTMIME_authenticationInfo(HTRequest*, HTResponse* response, char* name, char* value) {
  // The value has no scheme in front, so the header's own name becomes the key. That keeps
  // authentication-info and proxy-authentication-info apart, as both are registered with this
  // handler.
  HTResponse_addChallenge(response, name, value ? value : "");
  HTResponse_setScheme(response, "digest");
  return 0;
}

int HTMIME_cacheControl(HTRequest*, HTResponse* response, char*, char* value) {
  // A directive without an argument, such as no-store, arrives with an empty second string and not
  // with null.
  EachElement(value, [&](char* name, char* second) { HTResponse_addCacheControl(response, name, second); });
  return 0;
}

// Splits the tokens between two owners: "close" and "keep-alive" change the state of the host, and
// any other token is recorded on the response.
int HTMIME_connection(HTRequest* request, HTResponse* response, char*, char* value) {
  HTHost* host = HostOf(request);
  EachElement(value, [&](char* name, char* second) {
    if (!strcasecomp(name, "close")) {
      HTHost_setTerminal(host, 1);
    } else if (!strcasecomp(name, "keep-alive")) {
      // From version 3 on, a keep-alive token changes nothing, and it isn't added to the response
      // either.
      if (host && HTHost_version(host) < 3) {
        HTHost_setMode(host, HT_TP_PERSISTENT);
        HTHost_setTerminal(host, 0);
      }
    } else {
      HTResponse_addConnection(response, name, second);
    }
  });
  return 0;
}

int HTMIME_contentBase(HTRequest*, HTResponse* response, char*, char* value) {
  if (value) HTResponse_setBase(response, HTStrip(value));
  return 0;
}

int HTMIME_contentEncoding(HTRequest*, HTResponse* response, char*, char* value) {
  // Also registered for content-transfer-encoding, so both headers add to one list. The encodings
  // are added in the order listed, which is the order the sender applied them, so decoding has to
  // undo them from the last to the first. Lowering first makes GZIP and gzip the same atom.
  char* cursor = value;
  while (char* field = HTNextField(&cursor)) HTResponse_addEncoding(response, HTAtom_for(Lower(field)));
  return 0;
}

int HTMIME_contentLength(HTRequest*, HTResponse* response, char*, char* value) {
  char* cursor = value;
  // Without a field the length isn't touched, so "not announced" stays distinct from a length of
  // 0.
  if (char* field = HTNextField(&cursor)) HTResponse_setLength(response, Decimal(field));
  return 0;
}

int HTMIME_contentLocation(HTRequest*, HTResponse* response, char*, char* value) {
  // Stored as sent; unlike Location, it isn't made absolute here.
  if (value) HTResponse_setLocation(response, HTStrip(value));
  return 0;
}

int HTMIME_contentRange(HTRequest*, HTResponse* response, char*, char* value) {
  char* cursor = value;
  // Only the unit is split off. "bytes 0-499/1234" is stored as unit "bytes" with "0-499/1234"
  // left whole.
  if (char* unit = HTNextField(&cursor)) HTResponse_addRange(response, unit, cursor ? cursor : "");
  return 0;
}

int HTMIME_contentScript(HTRequest*, HTResponse* response, char*, char* value) {
  char* cursor = value;
  if (char* field = HTNextField(&cursor)) HTResponse_setScriptType(response, HTAtom_for(Lower(field)));
  return 0;
}

int HTMIME_contentStyle(HTRequest*, HTResponse* response, char*, char* value) {
  char* cursor = value;
  if (char* field = HTNextField(&cursor)) HTResponse_setStyleType(response, HTAtom_for(Lower(field)));
  return 0;
}

// The first field is the media type and the rest are parameters, so "text/html; charset=utf-8"
// sets the format text/html and adds one parameter, charset. Without a type nothing is set.
int HTMIME_contentType(HTRequest*, HTResponse* response, char*, char* value) {
  char* cursor = value;
  char* format = HTNextField(&cursor);
  if (!format) return 0;
  HTResponse_setFormat(response, HTAtom_for(Lower(format)));
  while (char* name = HTNextField(&cursor)) {
    char* param = HTNextField(&cursor);
    // Names and values are taken in turn, so a name with no value left ends the loop; the
    // parameters added before it stay.
    if (!param) break;
    HTResponse_addFormatParam(response, Lower(name), Lower(param));
  }
  return 0;
}

int HTMIME_date(HTRequest*, HTResponse* response, char*, char* value) {
  HTResponse_setDate(response, HTParseTime(value));
  return 0;
}

// The tag's opaque text, after "W/" when it is weak.
int HTMIME_etag(HTRequest*, HTResponse* response, char*, char* value) {
  char* cursor = value;
  while (HT_isSpace(static_cast<unsigned char>(*cursor))) cursor++;
  // The mark stands before the quotes, so it is tested on the raw text before the field is read.
  // W/"abc" is stored as W/abc and "abc" as abc. Only a capital W counts.
  const bool weak = cursor[0] == 'W' && cursor[1] == '/';
  if (weak) cursor += 2;
  char* field = HTNextField(&cursor);
  // An empty tag sets nothing, as it couldn't tell one version of a document from another.
  if (!field || !*field) return 0;
  if (!weak) {
    HTResponse_setEtag(response, field);
    return 0;
  }
  std::string tag = std::string("W/") + field;
  HTResponse_setEtag(response, tag.c_str());
  return 0;
}

int HTMIME_expires(HTRequest*, HTResponse* response, char*, char* value) {
  HTResponse_setExpires(response, HTParseTime(value));
  return 0;
}

int HTMIME_keepAlive(HTRequest* request, HTResponse*, char*, char* value) {
  HTHost* host = HostOf(request);
  EachElement(value, [&](char* name, char* second) {
    // "timeout=5, max=100" sets 100 and passes over the timeout. A bare "max" is ignored, because
    // Decimal would read its empty string as a limit of 0.
    if (!strcasecomp(name, "max") && *second) HTHost_setReqsPerConnection(host, int(Decimal(second)));
  });
  return 0;
}

int HTMIME_lastModified(HTRequest*, HTResponse* response, char*, char* value) {
  HTResponse_setLastModified(response, HTParseTime(value));
  return 0;
}

int HTMIME_location(HTRequest* request, HTResponse* response, char*, char* value) {
  // Blanks are stripped first, since SetRedirection tests the start of the text to tell an
  // absolute address from a relative one.
  if (value) SetRedirection(request, response, HTStrip(value));
  return 0;
}

int HTMIME_messageDigest(HTRequest*, HTResponse* response, char*, char* value) {
  // Stored under a fixed key; the scheme of the response stays as it is, unlike in
  // HTMIME_authenticationInfo.
  HTResponse_addChallenge(response, "Digest-MessageDigest", value ? value : "");
  return 0;
}

int HTMIME_pragma(HTRequest*, HTResponse* response, char*, char* value) {
  EachElement(value, [&](char* name, char*) {
    // Both spellings switch caching off for this response. Other directives are ignored, and none
    // switches it on again.
    if (!strcasecomp(name, "no-cache") || !strcasecomp(name, "nocache")) HTResponse_setCachable(response, 0);
  });
  return 0;
}

int HTMIME_protocol(HTRequest*, HTResponse* response, char*, char* value) {
  AddSExp(response, value, HTResponse_addProtocol);
  return 0;
}

int HTMIME_protocolInfo(HTRequest*, HTResponse* response, char*, char* value) {
  AddSExp(response, value, HTResponse_addProtocolInfo);
  return 0;
}

int HTMIME_protocolRequest(HTRequest*, HTResponse* response, char*, char* value) {
  AddSExp(response, value, HTResponse_addProtocolRequest);
  return 0;
}

int HTMIME_public(HTRequest* request, HTResponse*, char*, char* value) {
  HTHost* host = HostOf(request);
  char* cursor = value;
  while (char* field = HTNextField(&cursor))
    if (int method = HTMethod_enum(field)) HTHost_appendPublicMethods(host, method);
  return 0;
}

int HTMIME_refresh(HTRequest* request, HTResponse* response, char*, char* value) {
  if (!value) return 0;
  // The search ignores case, and the delay before the address isn't kept: "5; url=next.html" is
  // treated as a redirection to next.html.
  char* found = HTStrCaseStr(HTStrip(value), "URL=");
  // found[4] is the character after the four of "URL=", so a value that ends there sets no
  // redirection.
  if (found && found[4]) SetRedirection(request, response, HTStrip(found + 4));
  return 0;
}

int HTMIME_retryAfter(HTRequest*, HTResponse* response, char*, char* value) {
  HTResponse_setRetryTime(response, HTParseTime(value));
  return 0;
}

int HTMIME_server(HTRequest* request, HTResponse*, char*, char* value) {
  char* cursor = value;
  // Only the first field is kept, as the name of the server.
  if (char* field = HTNextField(&cursor)) HTHost_setServer(HostOf(request), field);
  return 0;
}

int HTMIME_title(HTRequest*, HTResponse* response, char*, char* value) {
  char* cursor = value;
  if (char* field = HTNextField(&cursor)) HTResponse_setTitle(response, field);
  return 0;
}

int HTMIME_trailer(HTRequest*, HTResponse* response, char*, char* value) {
  EachElement(value, [&](char* name, char* second) { HTResponse_addTrailer(response, name, second); });
  return 0;
}

int HTMIME_transferEncoding(HTRequest*, HTResponse* response, char*, char* value) {
  // As with content encodings, the order of the list is kept, because the body has to be decoded
  // from the last coding back to the first.
  char* cursor = value;
  while (char* field = HTNextField(&cursor)) HTResponse_addTransfer(response, HTAtom_for(Lower(field)));
  return 0;
}

int HTMIME_vary(HTRequest*, HTResponse* response, char*, char* value) {
  EachElement(value, [&](char* name, char* second) { HTResponse_addVariant(response, name, second); });
  return 0;
}

int HTMIME_warning(HTRequest*, HTResponse* response, char*, char* value) {
  char* cursor = value;
  char* code = HTNextField(&cursor);
  // A code counts only when a second field follows it; a lone number is ignored. Neither that
  // field nor the warning text is stored.
  if (code && HTNextField(&cursor)) HTResponse_setCacheWarning(response, int(Decimal(code)));
  return 0;
}

// Each call puts a whole new set in front of what is registered, so call HTMIMEParser_deleteAll
// before filling the table again. A handler added later for one of these names is found before the
// standard one.
void HTMIMEInit() {
  static const struct {
    const char* name;
    HTParserCallback* handler;
  } kHandlers[] = {
      {"accept", HTMIME_accept},
      {"accept-charset", HTMIME_acceptCharset},
      {"accept-encoding", HTMIME_acceptEncoding},
      {"accept-language", HTMIME_acceptLanguage},
      {"accept-ranges", HTMIME_acceptRanges},
      {"age", HTMIME_age},
      {"allow", HTMIME_allow},
      {"authentication-info", HTMIME_authenticationInfo},
      {"authorization", HTMIME_authorization},
      {"cache-control", HTMIME_cacheControl},
      {"connection", HTMIME_connection},
      {"content-base", HTMIME_contentBase},
      {"content-encoding", HTMIME_contentEncoding},
      {"content-length", HTMIME_contentLength},
      {"content-location", HTMIME_contentLocation},
      {"content-range", HTMIME_contentRange},
      {"content-script-type", HTMIME_contentScript},
      {"content-style-type", HTMIME_contentStyle},
      {"content-transfer-encoding", HTMIME_contentEncoding},
      {"content-type", HTMIME_contentType},
      {"date", HTMIME_date},
      {"digest-MessageDigest", HTMIME_messageDigest},
      {"etag", HTMIME_etag},
      {"expires", HTMIME_expires},
      {"keep-alive", HTMIME_keepAlive},
      {"last-modified", HTMIME_lastModified},
      {"location", HTMIME_location},
      {"max-forwards", HTMIME_maxForwards},
      {"mime-version", nullptr},
      {"pragma", HTMIME_pragma},
      {"protocol", HTMIME_protocol},
      {"protocol-info", HTMIME_protocolInfo},
      {"protocol-request", HTMIME_protocolRequest},
      {"proxy-authenticate", HTMIME_authenticate},
      {"proxy-authentication-info", HTMIME_authenticationInfo},
      {"proxy-authorization", HTMIME_proxyAuthorization},
      {"public", HTMIME_public},
      {"range", HTMIME_range},
      {"referer", HTMIME_referer},
      {"refresh", HTMIME_refresh},
      {"retry-after", HTMIME_retryAfter},
      {"server", HTMIME_server},
      {"title", HTMIME_title},
      {"trailer", HTMIME_trailer},
      {"transfer-encoding", HTMIME_transferEncoding},
      {"upgrade", HTMIME_upgrade},
      {"vary", HTMIME_vary},
      {"via", HTMIME_via},
      {"warning", HTMIME_warning},
      {"www-authenticate", HTMIME_authenticate},
  };
  // The 0 means without case, so a row such as digest-MessageDigest matches any spelling. The null
  // handler of mime-version makes that header known with nothing done for it.
  for (const auto& row : kHandlers) HTMIMEParser_add(row.name, 0, row.handler);
}
