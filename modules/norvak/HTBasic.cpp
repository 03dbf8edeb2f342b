/*
 * Answers Basic authentication challenges of servers and proxies. HTBasic_parse finds the
 * credentials record for the challenge's realm or registers a new one, and HTBasic_generate fills
 * it by asking the user and adds the header to the request. Both work on the same record, whose
 * retry count decides whether the user must confirm another attempt.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "HTAA.h"
#include "HTPrompt.h"
#include "HTRequest.h"
#include "HTString.h"
#include "HTTrace.h"
#include "HTUU.h"
#include "HTWWWStr.h"

namespace {
struct BASIC {
  char* uid;
  char* pw;
  int retry;
  int proxy;
};
}  // namespace

int HTBasic_delete(void* record) {
  BASIC* me = static_cast<BASIC*>(record);
  if (!me) return 0;
  free(me->uid);
  free(me->pw);
  free(me);
  return 1;
}

int HTBasic_parse(HTRequest* request, HTResponse* response, void* module, int status) {
  if (!request || !module) return -1;
  int proxy = HTAA_isProxyStatus(status);
  std::string copy;
  char* cursor = nullptr;
  char* realm = HTAA_challengeRealm(request, response, "basic", copy, &cursor);
  if (!realm) return -1;
  // Both branches give a heap string, so one free(url) serves either case.
  char* url = proxy ? strdup(HTRequest_proxy(request) ? HTRequest_proxy(request) : "")
                    : HTAA_makeTemplate(HTRequest_nominalAddress(request));
  HTAAElement* element = HTAA_findElement(proxy, realm, url);
  // A context is cast only when its element belongs to this module, since another scheme keeps a
  // record of a different layout.
  BASIC* basic = element && element->scheme == module ? static_cast<BASIC*>(element->context) : nullptr;
  if (!basic) {
    basic = static_cast<BASIC*>(calloc(1, sizeof(BASIC)));
    if (!basic) {
      free(url);
      return -1;
    }
    basic->proxy = proxy;
    if (!HTAA_updateNode(proxy, static_cast<HTAAModule*>(module), realm, url, basic)) {
      HTBasic_delete(basic);
      free(url);
      return -1;
    }
  }
  free(url);
  // Zero means that no credentials have been asked for since the record was made or last used
  // without a challenge.
  if (basic->retry == 0) return 0;
  if (basic->retry < HT_AA_MAX_RETRY && HTPromptUser(request, HT_PROMPT_CREDENTIALS, nullptr)) return 0;
  return -1;
}

int HTBasic_generate(HTRequest* request, void* context, int status) {
  BASIC* basic = static_cast<BASIC*>(context);
  if (!request || !basic) return -1;
  if (status == HT_AA_CHALLENGED || status == HT_AA_PROXY_CHALLENGED) {
    basic->retry++;
    char* answer = nullptr;
    bool ok = HTPromptUser(request, HT_PROMPT_USER, &answer) && HTSACopy(&basic->uid, answer);
    ok = ok && HTPromptUser(request, HT_PROMPT_PASSWORD, &answer) && HTSACopy(&basic->pw, answer);
    if (!ok) {
      int proxy = status == HT_AA_PROXY_CHALLENGED;
      HTAA_deleteNode(proxy, HTRequest_realm(request),
                      proxy ? HTRequest_proxy(request) : HTRequest_nominalAddress(request));
      return -1;
    }
  } else {
    basic->retry = 0;
  }
  std::string clear = std::string(basic->uid ? basic->uid : "") + ":" + (basic->pw ? basic->pw : "");
  // Base64 makes 4 characters of 3 bytes: 10 bytes need 16, and 10 / 3 * 4 + 8 gives 20, which
  // leaves spare room past the padding.
  std::string encoded(clear.size() / 3 * 4 + 8, '\0');
  int n = HTUU_encode(reinterpret_cast<const unsigned char*>(clear.data()), int(clear.size()), encoded.data());
  encoded.resize(size_t(n));
  std::string value = "Basic " + encoded;
  HTRequest_addCredentials(request, basic->proxy ? "Proxy-Authorization" : "Authorization", value.c_str());
  return 0;
}
