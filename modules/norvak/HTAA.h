// Access authentication: the schemes (Basic and Digest) and, per protection
// space, the scheme and credentials that apply. Spaces are keyed by the
// address's scheme, host and effective port, so credentials learned over one
// scheme never go out over another.
#pragma once
#include <cstdint>
#include <string>

struct HTRequest;
struct HTResponse;

typedef int HTAA_generate(HTRequest* request, void* context, int status);
typedef int HTAA_parse(HTRequest* request, HTResponse* response, void* module, int status);
typedef int HTAA_update(HTRequest* request, HTResponse* response, void* module, int status);
typedef int HTAA_delete(void* context);

struct HTAAModule {
  const char* scheme;
  HTAA_generate* generate;
  HTAA_parse* parse;
  HTAA_update* update;
  HTAA_delete* gc;
};

struct HTAAElement {
  HTAAModule* scheme;
  void* context;
};

// Refusal statuses the filters pass: a challenge answered (401, 407) or
// credentials sent in advance (418, 419).
enum {
  HT_AA_CHALLENGED = -401,
  HT_AA_PROXY_CHALLENGED = -407,
  HT_AA_ADVANCE = -418,
  HT_AA_PROXY_ADVANCE = -419,
  HT_AA_MAX_RETRY = 10,
};

// Whether a refusal status is about the proxy rather than the origin server.
inline bool HTAA_isProxyStatus(int status) {
  return status == HT_AA_PROXY_CHALLENGED || status == HT_AA_PROXY_ADVANCE;
}

HTAAModule* HTAA_findModule(const char* scheme);
HTAAElement* HTAA_findElement(int proxy, const char* realm, const char* address);
int HTAA_updateNode(int proxy, HTAAModule* scheme, const char* realm, const char* address, void* context);
int HTAA_deleteNode(int proxy, const char* realm, const char* address);
HTAAElement* HTAA_newElement(HTAAModule* scheme, void* context);
int HTAA_updateElement(HTAAElement* element, HTAAModule* scheme, void* context);
int HTAA_deleteElement(void* element);
// Reads the challenge a response gave for a scheme ("basic", "digest"):
// the text is kept in `text`, its realm set on the request and returned,
// `*cursor` left after it for the other parameters. Null without a realm.
char* HTAA_challengeRealm(HTRequest* request, HTResponse* response, const char* scheme, std::string& text,
                          char** cursor);
// The address up to its host and port, then its path with the last segment
// made "*"; a new text.
char* HTAA_makeTemplate(const char* address);

HTAA_generate HTBasic_generate, HTDigest_generate;
HTAA_parse HTBasic_parse, HTDigest_parse;
HTAA_update HTDigest_updateInfo;
int HTBasic_delete(void* record);
int HTDigest_delete(void* record);

// The client nonce of the next Digest challenge: random unless a test sets
// its own source.
void HTDigest_setClientNonceSource(const char* (*source)());
