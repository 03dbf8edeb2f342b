/*
 * Keeps the credentials of each protection space in URL trees and finds them again for later
 * requests. An address is reduced to a tree key of scheme, host and port, with proxies under a
 * separate name prefix; the tree then holds elements pairing a scheme module with its context.
 * Updating, finding and deleting all build the key the same way, so they reach the same tree.
 * Contexts are released through the gc callback of the module that owns them.
 */
#include "HTAA.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "HTAssoc.h"
#include "HTParse.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTWWWStr.h"
#include "HTString.h"
#include "HTTrace.h"
#include "HTUTree.h"

namespace {
// Basic has no update step, so its entry is null there and must be tested before a call.
HTAAModule Modules[] = {
    {"basic", HTBasic_generate, HTBasic_parse, nullptr, HTBasic_delete},
    {"digest", HTDigest_generate, HTDigest_parse, HTDigest_updateInfo, HTDigest_delete},
};

// The tree of an address's protection spaces: its family and scheme, host
// and effective port.
struct SPACE {
  std::string name, host;
  int port = 0;
};

// Under https, the host part "user@host:8443" gives host "host" and port 8443; without a port it
// gives 443. False means there is no address, scheme or host to make a key from.
bool SpaceOf(int proxy, const char* address, SPACE& space) {
  if (!address) return false;
  char* scheme = HTParse(address, "", PARSE_ACCESS);
  char* host = HTParse(address, "", PARSE_HOST);
  bool ok = scheme && host && *host;
  if (ok) {
    std::string h = host;
    // The search runs from the end so that an "@" inside the user part doesn't cut the host short.
    if (size_t at = h.rfind('@'); at != std::string::npos) h.erase(0, at + 1);
    size_t colon = h.rfind(':');
    bool secure = !strcasecomp(scheme, "https") || !strcasecomp(scheme, "wss");
    space.port = secure ? 443 : 80;
    // A colon with a "]" after it belongs to a bracketed IPv6 host: "[::1]" has no port, while
    // "[::1]:8080" is split at its last colon.
    if (colon != std::string::npos && h.find(']', colon) == std::string::npos) {
      // A colon with nothing after it keeps the default port.
      if (colon + 1 < h.size()) space.port = atoi(h.c_str() + colon + 1);
      h.erase(colon);
    }
    space.host = h;
    space.name = std::string(proxy ? "quelt-proxy-AA:" : "quelt-AA:") + scheme;
  }
  free(scheme);
  free(host);
  return ok;
}
}  // namespace

HTAAModule* HTAA_findModule(const char* scheme) {
  if (scheme)
    for (HTAAModule& m : Modules)
      if (!strcasecomp(m.scheme, scheme)) return &m;
  HTTRACE(SHOW_AUTH_TRACE, "Auth Engine. Module not found\n");
  return nullptr;
}

// The fields are cut out of the caller's text, so the returned realm lives only as long as that
// text is left unchanged. The realm has to be the first parameter of the challenge; otherwise the
// result is null.
char* HTAA_challengeRealm(HTRequest* request, HTResponse* response, const char* scheme, std::string& text,
                          char** cursor) {
  const char* challenge = HTAssocList_findObject(HTResponse_challenge(response), scheme);
  text = challenge ? challenge : "";
  *cursor = text.data();
  char* name = HTNextField(cursor);
  char* realm = name && !strcasecomp(name, "realm") ? HTNextField(cursor) : nullptr;
  if (!realm) {
    HTTRACE(SHOW_AUTH_TRACE, "Auth........ No challenges found\n");
    return nullptr;
  }
  HTRequest_setRealm(request, realm);
  return realm;
}

char* HTAA_makeTemplate(const char* address) {
  if (!address) return strdup("*");
  char* start = HTParse(address, "", PARSE_ACCESS | PARSE_HOST | PARSE_PUNCTUATION);
  char* path = HTParse(address, "", PARSE_PATH | PARSE_PUNCTUATION);
  std::string out = start ? start : "";
  if (path) {
    std::string p = path;
    if (size_t slash = p.rfind('/'); slash != std::string::npos) out += p.substr(0, slash + 1) + "*";
  }
  free(start);
  free(path);
  return strdup(out.c_str());
}

HTAAElement* HTAA_findElement(int proxy, const char* realm, const char* address) {
  // Until a server has asked for credentials there is nothing to find, and
  // every request passes here.
  if (!HTUTree_count()) return nullptr;
  SPACE space;
  if (!SpaceOf(proxy, address, space)) return nullptr;
  HTUTree* tree = HTUTree_find(space.name.c_str(), space.host.c_str(), space.port);
  HTAAElement* element = static_cast<HTAAElement*>(HTUTree_findNode(tree, realm, address));
  if (!element) HTTRACE(SHOW_AUTH_TRACE, "Auth Engine. No information\n");
  return element;
}

int HTAA_updateNode(int proxy, HTAAModule* scheme, const char* realm, const char* address, void* context) {
  SPACE space;
  if (!scheme || !SpaceOf(proxy, address, space)) {
    HTTRACE(SHOW_AUTH_TRACE, "Auth Engine. Bad argument\n");
    return 0;
  }
  HTUTree* tree = HTUTree_new(space.name.c_str(), space.host.c_str(), space.port, HTAA_deleteElement);
  if (!tree) {
    HTTRACE(SHOW_AUTH_TRACE, "Auth Engine. Can't create tree\n");
    return 0;
  }
  // Only a node of this very space is updated; a realm of the same name
  // elsewhere on the server is a different space.
  HTAAElement* element = static_cast<HTAAElement*>(HTUTree_findNode(tree, nullptr, address));
  // The address and the realm are looked up separately, and only when both lead to the same
  // element is it updated in place. Otherwise a new node is added.
  if (element && realm && element == HTUTree_findNode(tree, realm, nullptr))
    return HTAA_updateElement(element, scheme, context);
  element = HTAA_newElement(scheme, context);
  if (!element) return 0;
  int ok = HTUTree_addNode(tree, realm ? realm : "", address, element);
  if (!ok) {
    // HTAA_deleteElement would release the context as well, which must not happen when the call
    // fails.
    free(element);  // the record stays its caller's
    return 0;
  }
  return ok;
}

int HTAA_deleteNode(int proxy, const char* realm, const char* address) {
  SPACE space;
  if (!SpaceOf(proxy, address, space)) return 0;
  HTUTree* tree = HTUTree_find(space.name.c_str(), space.host.c_str(), space.port);
  return tree ? HTUTree_deleteNode(tree, realm, address) : 0;
}

// The context pointer is stored as it is, and HTAA_deleteElement later hands it to the scheme's
// gc.
HTAAElement* HTAA_newElement(HTAAModule* scheme, void* context) {
  if (!scheme) return nullptr;
  HTAAElement* element = static_cast<HTAAElement*>(calloc(1, sizeof(HTAAElement)));
  if (!element) return nullptr;
  element->scheme = scheme;
  element->context = context;
  return element;
}

int HTAA_updateElement(HTAAElement* element, HTAAModule* scheme, void* context) {
  if (!element) return 0;
  // Without this early return, storing the same context again would release it while the element
  // still points to it.
  if (element->scheme == scheme && element->context == context) return 1;
  // The old context goes to the old scheme's gc, so this has to run before the two fields are
  // overwritten.
  if (element->scheme && element->scheme->gc && element->context) element->scheme->gc(element->context);
  element->scheme = scheme;
  element->context = context;
  return 1;
}

// Takes an untyped pointer so that it can serve as the delete callback passed to HTUTree_new.
int HTAA_deleteElement(void* pointer) {
  HTAAElement* element = static_cast<HTAAElement*>(pointer);
  if (!element) return 0;
  if (element->scheme && element->scheme->gc && element->context) element->scheme->gc(element->context);
  free(element);
  return 1;
}
