/*
 * Decides which proxy or gateway an address goes through. Entries come from calls or environment
 * variables and sit in three lists made on first use. HTProxy_find takes the address's scheme,
 * consults the no-proxy list and then looks for the scheme's entry, while HTGateway_find goes
 * straight to its entry; both return copies the caller frees. The authentication filter must be
 * set before the first proxy is added, because it is registered only when that list is made.
 */
#include "HTProxy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HTList.h"
#include "HTParse.h"
#include "HTString.h"
#include "HTTrace.h"
#include "HTWWWStr.h"

namespace {
// Statuses of a proxy's challenge: first time and again.
constexpr int kProxyChallenge = -407;
constexpr int kProxyChallengeAgain = -419;

struct PROXY {
  char* access;
  char* address;
};
struct NO_PROXY {
  char* access;  // null: any scheme
  char* host;
  int port;      // 0: any port
};

HTList* proxies = nullptr;
HTList* gateways = nullptr;
HTList* noproxy = nullptr;
// Nonzero turns the no-proxy list round: only the hosts on it use a proxy.
int noproxy_is_onlyproxy = 0;
HTNetAfter* authFilter = nullptr;

void Lower(char* p) {
  for (; p && *p; p++) *p = char(HT_lower(static_cast<unsigned char>(*p)));
}

void FreeProxy(PROXY* p) {
  free(p->access);
  free(p->address);
  free(p);
}

// Scheme, host and port of the address with a final "/", simplified.
char* ReduceAddress(const char* address) {
  char* reduced = HTParse(address, nullptr, PARSE_ACCESS | PARSE_HOST | PARSE_PUNCTUATION);
  if (!reduced) return nullptr;
  size_t n = strlen(reduced);
  if (!n || reduced[n - 1] != '/') HTSACat(&reduced, "/");
  return HTSimplify(&reduced);
}

int add_object(HTList* list, const char* access, const char* address) {
  if (!list || !access || !address || !*address) return 0;
  PROXY* p = static_cast<PROXY*>(calloc(1, sizeof(PROXY)));
  if (!p) return 0;
  p->access = strdup(access);
  p->address = ReduceAddress(address);
  if (!p->access || !p->address) {
    FreeProxy(p);
    return 0;
  }
  Lower(p->access);
  // A scheme has one entry per list, so a new address replaces the old one. The loop ends right
  // after the removal and the cursor is not used again.
  HTList* cur = list;
  while (PROXY* old = static_cast<PROXY*>(HTList_nextObject(cur))) {
    if (!strcmp(old->access, p->access)) {
      HTTRACE(SHOW_PROTOCOL_TRACE, "HTProxy..... replacing for `%s' access %s\n", p->address, p->access);
      HTList_removeObject(list, old);
      FreeProxy(old);
      break;
    }
  }
  HTTRACE(SHOW_PROTOCOL_TRACE, "HTProxy..... adding for `%s' access %s\n", p->address, p->access);
  if (!HTList_appendObject(list, p)) {
    FreeProxy(p);
    return 0;
  }
  return 1;
}

int remove_allObjects(HTList*& list) {
  if (!list) return 0;
  while (PROXY* p = static_cast<PROXY*>(HTList_removeLastObject(list))) FreeProxy(p);
  HTList_delete(list);
  // Clears the global list through the reference, so the next add starts a new one.
  list = nullptr;
  return 1;
}

char* FindIn(HTList* list, const char* scheme) {
  HTList* cur = list;
  while (PROXY* p = static_cast<PROXY*>(HTList_nextObject(cur)))
    if (scheme && !strcmp(p->access, scheme)) return strdup(p->address);
  return nullptr;
}

// The first no-proxy entry for the address's host, scheme and port.
bool NoProxyMatch(const char* address, const char* scheme) {
  // Without PARSE_PUNCTUATION the host comes without its "//" and can be compared directly.
  char* host = HTParse(address, nullptr, PARSE_HOST);
  if (!host) return false;
  // Stays 0 when the address names no port; an entry with a port then does not match.
  int port = 0;
  if (char* colon = strchr(host, ':')) {
    *colon = '\0';
    port = atoi(colon + 1);
  }
  bool match = false;
  size_t hostLen = strlen(host);
  HTList* cur = noproxy;
  while (!match && *host) {
    NO_PROXY* e = static_cast<NO_PROXY*>(HTList_nextObject(cur));
    if (!e) break;
    if (e->access && (!scheme || strcmp(e->access, scheme))) continue;
    if (e->port && e->port != port) continue;
    size_t n = strlen(e->host);
    // An entry matches its own host and the hosts below it. The character before the shared ending
    // must be a dot, so "b.org" covers "a.b.org" but not "ab.org".
    if (n == hostLen ? !strcmp(e->host, host)
                     : n < hostLen && !strcmp(host + hostLen - n, e->host) && host[hostLen - n - 1] == '.') {
      HTTRACE(SHOW_PROTOCOL_TRACE, "GetProxy.... No proxy directive found: `%s'\n", e->host);
      match = true;
    }
  }
  free(host);
  return match;
}
}  // namespace

int HTProxy_add(const char* access, const char* proxy) {
  if (!proxies) {
    if (!(proxies = HTList_new())) return 0;
    // The filters for both challenge statuses live as long as the proxy list: HTProxy_deleteAll
    // removes them, and the next first add registers them again.
    if (authFilter) {
      HTNet_addAfter(authFilter, nullptr, nullptr, kProxyChallenge, HT_FILTER_MIDDLE);
      HTNet_addAfter(authFilter, nullptr, nullptr, kProxyChallengeAgain, HT_FILTER_MIDDLE);
    }
  }
  return add_object(proxies, access, proxy);
}

int HTProxy_addRegex(const char* access, const char* proxy) { return HTProxy_add(access, proxy); }

int HTProxy_deleteAll() {
  if (!remove_allObjects(proxies)) return 0;
  HTNet_deleteAfterStatus(kProxyChallenge);
  HTNet_deleteAfterStatus(kProxyChallengeAgain);
  return 1;
}

int HTGateway_add(const char* access, const char* gateway) {
  if (!gateways && !(gateways = HTList_new())) return 0;
  return add_object(gateways, access, gateway);
}

int HTGateway_deleteAll() { return remove_allObjects(gateways); }

int HTNoProxy_add(const char* host, const char* access, int port) {
  if (!noproxy && !(noproxy = HTList_new())) return 0;
  if (!host || !*host) return 0;
  NO_PROXY* e = static_cast<NO_PROXY*>(calloc(1, sizeof(NO_PROXY)));
  if (!e) return 0;
  e->host = strdup(host);
  if (access) e->access = strdup(access);
  // A partly filled entry can be freed as it is, since calloc left its unset pointers null.
  if (!e->host || (access && !e->access) || !HTList_appendObject(noproxy, e)) {
    free(e->host);
    free(e->access);
    free(e);
    return 0;
  }
  Lower(e->host);
  // An entry for any scheme has a null access here, which Lower accepts.
  Lower(e->access);
  e->port = port;
  HTTRACE(SHOW_PROTOCOL_TRACE, "HTHostList.. adding `%s' to list\n", e->host);
  return 1;
}

// The host is compared as plain text, like other entries, and holds for any scheme and port.
int HTNoProxy_addRegex(const char* host) { return HTNoProxy_add(host, nullptr, 0); }

int HTNoProxy_deleteAll() {
  if (!noproxy) return 0;
  while (NO_PROXY* e = static_cast<NO_PROXY*>(HTList_removeLastObject(noproxy))) {
    free(e->host);
    free(e->access);
    free(e);
  }
  HTList_delete(noproxy);
  noproxy = nullptr;
  return 1;
}

int HTProxy_NoProxyIsOnlyProxy() { return noproxy_is_onlyproxy; }
void HTProxy_setNoProxyIsOnlyProxy(int onlyProxy) { noproxy_is_onlyproxy = onlyProxy; }
void HTProxy_setAuthenticationFilter(HTNetAfter* filter) { authFilter = filter; }

char* HTProxy_find(const char* address) {
  if (!address || !proxies) return nullptr;
  char* scheme = HTParse(address, nullptr, PARSE_ACCESS);
  bool listed = noproxy && NoProxyMatch(address, scheme);
  char* found = nullptr;
  // With the flag at 0 a listed host goes direct and others use the proxy; with the flag set it is
  // the reverse. If the list is empty and the flag set, no address gets a proxy.
  if (listed == bool(noproxy_is_onlyproxy)) {
    found = FindIn(proxies, scheme);
    if (found) HTTRACE(SHOW_PROTOCOL_TRACE, "GetProxy.... Found: `%s'\n", found);
  }
  free(scheme);
  return found;
}

char* HTGateway_find(const char* address) {
  if (!address || !gateways) return nullptr;
  char* scheme = HTParse(address, nullptr, PARSE_ACCESS);
  char* found = FindIn(gateways, scheme);
  free(scheme);
  return found;
}

// Tries "http_proxy", then "HTTP_PROXY", and "WWW_http_GATEWAY" only when both are unset or empty,
// so one scheme gets a proxy or a gateway from here, not both. The other schemes follow the same
// pattern.
void HTProxy_getEnvVar() {
  static const char* const kSchemes[] = {"http", "ftp", "news", "wais", "gopher"};
  for (const char* scheme : kSchemes) {
    char name[80];
    snprintf(name, sizeof name, "%s_proxy", scheme);
    const char* value = getenv(name);
    if (!value || !*value) {
      for (char* p = name; *p; p++) *p = char(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
      value = getenv(name);
    }
    if (value && *value) {
      HTProxy_add(scheme, value);
      continue;
    }
    snprintf(name, sizeof name, "WWW_%s_GATEWAY", scheme);
    value = getenv(name);
    if (value && *value) HTGateway_add(scheme, value);
  }
  const char* hosts = getenv("no_proxy");
  if (!hosts || !*hosts) return;
  // The fields are cut up in place, which must not happen to the environment's own text.
  char* copy = strdup(hosts);
  if (!copy) return;
  char* cursor = copy;
  while (char* field = HTNextField(&cursor)) {
    int port = 0;
    // A field "a.org:8080" becomes host "a.org" with port 8080; without a colon the port stays 0
    // and the entry holds for any port.
    if (char* colon = strchr(field, ':')) {
      *colon = '\0';
      port = atoi(colon + 1);
    }
    HTNoProxy_add(field, nullptr, port);
  }
  free(copy);
}
