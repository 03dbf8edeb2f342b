/*
 * Answers Digest challenges from servers and proxies. HTDigest_parse reads a challenge into a
 * DIGEST record that hangs in the HTAA tree under its realm and address. HTDigest_generate asks
 * for a name and password when needed and has Credentials turn the record into a request header.
 * HTDigest_updateInfo takes over a next nonce that arrives with a reply. The record carries nonce,
 * counter and login from one call to the next, and several tree nodes may share it, so it is
 * reference counted.
 */
#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HTAA.h"
#include "HTMD5.h"
#include "HTMethod.h"
#include "HTParse.h"
#include "HTPrompt.h"
#include "HTRequest.h"
#include "HTString.h"
#include "HTTrace.h"
#include "HTWWWStr.h"

namespace {
struct DIGEST {
  // Holders beyond the first: 0 means that one tree node has the record.
  int references;
  char* uid;
  char* pw;
  char* realm;
  char* cnonce;
  // Number of requests signed with the current nonce; it must restart at 0 whenever the nonce
  // changes.
  uint64_t nc;
  char* nonce;
  char* opaque;
  char* qop;
  int algorithm;
  // Challenges answered in a row; HTDigest_generate sets it back to 0 when it runs without a
  // challenge.
  int retry;
  // Set when just the nonce is out of date, so that the stored name and password are used again
  // without a prompt.
  int stale;
  int proxy;
};

// When set, it replaces the random bytes, which makes the computed response repeatable.
const char* (*NonceSource)() = nullptr;

// An unpredictable client nonce, new for each server nonce.
std::string NewClientNonce() {
  if (NonceSource) return NonceSource();
  unsigned char bytes[12];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked for, so the rest is requested until all 12 are
  // there.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += size_t(n);
  }
  char hex[2 * sizeof bytes + 1];
  for (size_t i = 0; i < sizeof bytes; i++) snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

// The digits must be lower case: the hex text itself goes into the next hash, where "A" and "a"
// would give different results.
std::string Hex(const unsigned char digest[16]) {
  char out[33];
  for (int i = 0; i < 16; i++) snprintf(out + 2 * i, 3, "%02x", digest[i]);
  return out;
}

std::string MD5Hex(const std::string& text) {
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, text.data(), unsigned(text.size()));
  unsigned char digest[16];
  MD5Final(digest, &context);
  return Hex(digest);
}

// Forgets what belongs to one challenge. The login, realm and retry count stay, so the next
// challenge can be answered or counted with them.
void Reset(DIGEST* me) {
  me->nc = 0;
  me->stale = 0;
  HT_FREE(me->cnonce);
  HT_FREE(me->nonce);
  HT_FREE(me->opaque);
  HT_FREE(me->qop);
}

// Leaves a parameter out altogether when its value is null or empty, so an absent opaque or nonce
// adds neither a name nor a stray comma.
void AddParam(std::string& list, const char* name, const char* value, bool quoted) {
  if (!value || !*value) return;
  if (!list.empty()) list += ",";
  list += name;
  list += "=";
  if (quoted) list += "\"";
  list += value;
  if (quoted) list += "\"";
}

// The protection space address of a request: the proxy, or the template of
// the address.
char* SpaceAddress(HTRequest* request, int proxy) {
  return proxy ? strdup(HTRequest_proxy(request) ? HTRequest_proxy(request) : "")
               : HTAA_makeTemplate(HTRequest_nominalAddress(request));
}

// Compares scheme and host without regard to case. An address that cannot be parsed matches
// nothing.
bool SameServer(const char* a, const char* b) {
  char* x = HTParse(a, "", PARSE_ACCESS | PARSE_HOST | PARSE_PUNCTUATION);
  char* y = HTParse(b, "", PARSE_ACCESS | PARSE_HOST | PARSE_PUNCTUATION);
  bool same = x && y && !strcasecomp(x, y);
  free(x);
  free(y);
  return same;
}

// Signs the request: MD5(ha1:nonce:nc:cnonce:qop:ha2) when the server sent a qop, or the older
// MD5(ha1:nonce:ha2) when it did not. Returns -1 without a realm or address, before the counter
// has moved.
int Credentials(HTRequest* request, DIGEST* me) {
  if (!me->realm) return -1;
  char* uri = me->proxy ? strdup(HTRequest_proxy(request) ? HTRequest_proxy(request) : "")
                        : HTParse(HTRequest_nominalAddress(request), "", PARSE_PATH | PARSE_PUNCTUATION);
  if (!uri) return -1;
  // Counted up before use, so the first request with a nonce sends 00000001 and the tenth
  // 0000000a.
  me->nc++;
  char nc[24];
  snprintf(nc, sizeof nc, "%08llx", static_cast<unsigned long long>(me->nc));
  // An offer such as "auth,auth-int" is narrowed to "auth", because ha2 covers the method and
  // address but no body.
  if (me->qop && strcmp(me->qop, "auth")) HTSACopy(&me->qop, "auth");
  const char* method = HTMethod_name(HTRequest_method(request) ? HTRequest_method(request) : METHOD_GET);
  std::string ha1 = MD5Hex(std::string(me->uid ? me->uid : "") + ":" + me->realm + ":" + (me->pw ? me->pw : ""));
  std::string ha2 = MD5Hex(std::string(method ? method : "GET") + ":" + uri);
  std::string middle = std::string(me->nonce ? me->nonce : "") + ":";
  if (me->qop) middle += std::string(nc) + ":" + (me->cnonce ? me->cnonce : "") + ":" + me->qop + ":";
  std::string response = MD5Hex(ha1 + ":" + middle + ha2);
  std::string params;
  AddParam(params, "username", me->uid, true);
  AddParam(params, "realm", me->realm, true);
  AddParam(params, "nonce", me->nonce, true);
  // This must be the same string that went into ha2, or the server computes another response.
  AddParam(params, "uri", uri, true);
  if (me->qop) {
    AddParam(params, "qop", me->qop, false);
    AddParam(params, "nc", nc, false);
    AddParam(params, "cnonce", me->cnonce, true);
  }
  AddParam(params, "response", response.c_str(), true);
  AddParam(params, "opaque", me->opaque, true);
  free(uri);
  std::string value = "Digest " + params;
  HTRequest_addCredentials(request, me->proxy ? "Proxy-Authorization" : "Authorization", value.c_str());
  return 0;
}
}  // namespace

void HTDigest_setClientNonceSource(const char* (*source)()) { NonceSource = source; }

// Drops one holder. With references at 2, two calls count down and return 0; the third frees the
// record and returns 1.
int HTDigest_delete(void* record) {
  DIGEST* me = static_cast<DIGEST*>(record);
  if (!me) return 0;
  if (me->references > 0) {
    me->references--;
    return 0;
  }
  Reset(me);
  free(me->uid);
  free(me->pw);
  free(me->realm);
  free(me);
  return 1;
}

int HTDigest_parse(HTRequest* request, HTResponse* response, void* module, int status) {
  if (!request || !module) return -1;
  int proxy = HTAA_isProxyStatus(status);
  std::string copy;
  char* cursor = nullptr;
  char* realm = HTAA_challengeRealm(request, response, "digest", copy, &cursor);
  if (!realm) return -1;
  char* url = SpaceAddress(request, proxy);
  HTAAElement* element = HTAA_findElement(proxy, realm, url);
  // A node of another scheme keeps a different type in its context, so it must not be cast to
  // DIGEST.
  DIGEST* me = element && element->scheme == module ? static_cast<DIGEST*>(element->context) : nullptr;
  if (me) {
    Reset(me);
  } else {
    me = static_cast<DIGEST*>(calloc(1, sizeof(DIGEST)));
    if (!me || !HTSACopy(&me->realm, realm)) {
      if (me) HTDigest_delete(me);
      free(url);
      return -1;
    }
    me->algorithm = 1;
    me->proxy = proxy;
    // From here on the tree node holds the record; if no node could be made, it still belongs to
    // us and is freed.
    if (!HTAA_updateNode(proxy, static_cast<HTAAModule*>(module), realm, url, me)) {
      HTDigest_delete(me);
      free(url);
      return -1;
    }
  }
  free(url);
  std::string domain;
  bool bad = false;
  while (char* name = HTNextField(&cursor)) {
    char* value = HTNextField(&cursor);
    if (!value) value = const_cast<char*>("");
    if (!strcasecomp(name, "domain")) {
      domain = value;
    } else if (!strcasecomp(name, "nonce")) {
      HTSACopy(&me->nonce, value);
    } else if (!strcasecomp(name, "opaque")) {
      HTSACopy(&me->opaque, value);
    } else if (!strcasecomp(name, "qop")) {
      HTSACopy(&me->qop, value);
    } else if (!strcasecomp(name, "stale")) {
      // Believed only with a stored login; without one there is nothing to sign again with and the
      // user must be asked.
      if (!strcasecomp(value, "true") && me->uid && me->pw) me->stale = 1;
    } else if (!strcasecomp(name, "algorithm")) {
      if (strcasecomp(value, "md5")) bad = true;  // the record stays in the tree, unused
    }
  }
  if (bad) return -1;
  me->cnonce = strdup(NewClientNonce().c_str());
  // Some servers send a new nonce without "stale". If the refused request carried a different
  // nonce than this challenge, the nonce is taken as the cause, not the password. With retry above
  // 0 this guess is not made.
  if (me->retry == 0 && me->uid && me->pw && me->nonce && !me->stale) {
    const char* sent = HTAssocList_findObject(HTRequest_credentials(request),
                                              proxy ? "Proxy-Authorization" : "Authorization");
    if (const char* at = sent ? strstr(sent, "nonce=\"") : nullptr) {
      // Skips the 7 characters of the search text. Credentials writes the nonce ahead of the
      // cnonce, so the first match is not the client's own.
      at += 7;
      const char* end = strchr(at, '"');
      if (end && std::string(at, size_t(end - at)) != me->nonce) me->stale = 1;
    }
  }
  if (!me->stale) {
    // A login was already refused in this round: the user decides whether to try again, up to
    // HT_AA_MAX_RETRY.
    if (me->retry > 0) {
      if (me->retry >= HT_AA_MAX_RETRY || !HTPromptUser(request, HT_PROMPT_CREDENTIALS, nullptr)) return -1;
    } else if (!domain.empty()) {
      const char* base = proxy ? HTRequest_proxy(request) : HTRequest_nominalAddress(request);
      char* list = domain.data();
      while (char* uri = HTNextLWSToken(&list)) {
        char* full = HTParse(uri, base, PARSE_ALL);
        // A domain of another scheme, host or port is not this server's to claim.
        if (full && SameServer(full, base)) {
          char* tmpl = proxy ? strdup(base) : HTAA_makeTemplate(full);
          // Counted before the node is made, since the new node is one more holder, and taken back
          // if it fails.
          me->references++;
          if (!HTAA_updateNode(proxy, static_cast<HTAAModule*>(module), realm, tmpl, me)) me->references--;
          free(tmpl);
        }
        free(full);
      }
    }
  }
  return 0;
}

int HTDigest_generate(HTRequest* request, void* context, int status) {
  DIGEST* me = static_cast<DIGEST*>(context);
  if (!request || !HTRequest_realm(request) || !me) return -1;
  bool challenged = status == HT_AA_CHALLENGED || status == HT_AA_PROXY_CHALLENGED;
  if (challenged)
    me->retry++;
  else
    me->retry = 0;
  if (challenged && !me->stale) {
    char* answer = nullptr;
    bool ok = HTPromptUser(request, HT_PROMPT_USER, &answer) && HTSACopy(&me->uid, answer);
    ok = ok && HTPromptUser(request, HT_PROMPT_PASSWORD, &answer) && HTSACopy(&me->pw, answer);
    // Giving up at a prompt removes the node of this realm and returns at once, without touching
    // the record again.
    if (!ok) {
      int proxy = status == HT_AA_PROXY_CHALLENGED;
      HTAA_deleteNode(proxy, HTRequest_realm(request),
                      proxy ? HTRequest_proxy(request) : HTRequest_nominalAddress(request));
      return -1;
    }
  }
  // Missing after HTDigest_updateInfo has dropped it together with the old nonce.
  if (!me->cnonce) me->cnonce = strdup(NewClientNonce().c_str());
  me->stale = 0;
  return Credentials(request, me);
}

// A reply without either info field is normal and returns 0; -1 means that no Digest record fits
// the request.
int HTDigest_updateInfo(HTRequest* request, HTResponse* response, void* module, int) {
  if (!request || !module || !HTResponse_challenge(response)) return -1;
  int proxy = 0;
  const char* info = HTAssocList_findObject(HTResponse_challenge(response), "authentication-info");
  if (!info) {
    info = HTAssocList_findObject(HTResponse_challenge(response), "proxy-authentication-info");
    proxy = 1;
  }
  if (!info) {
    HTTRACE(SHOW_AUTH_TRACE, "Digest Update.. Didn't find any authentication-info\n");
    return 0;
  }
  const char* realm = HTRequest_realm(request);
  char* url = proxy ? strdup(HTRequest_proxy(request) ? HTRequest_proxy(request) : "")
                    : strdup(HTRequest_nominalAddress(request) ? HTRequest_nominalAddress(request) : "");
  HTAAElement* element = realm ? HTAA_findElement(proxy, realm, url) : nullptr;
  free(url);
  if (!element || element->scheme != module || !element->context) return -1;
  DIGEST* me = static_cast<DIGEST*>(element->context);
  std::string copy = info;
  char* cursor = copy.data();
  while (char* name = HTNextField(&cursor)) {
    char* value = HTNextField(&cursor);
    if (!strcasecomp(name, "nextnonce") && value) {
      HTSACopy(&me->nonce, value);
      me->nc = 0;
      HT_FREE(me->cnonce);  // a new server nonce gets a new client nonce
    }
  }
  return 0;
}
