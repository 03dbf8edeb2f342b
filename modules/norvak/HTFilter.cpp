/*
 * Request filters that choose a proxy, add credentials, and answer challenges and redirections by
 * launching the request again. The proxy filter stores its choice in the request and the
 * credentials filter reads it from there, so the credentials filter has to run later. A challenge
 * sets a flag for its side, server or proxy, which Generate clears once a scheme has produced
 * credentials. The filters that relaunch return -1 after HTLaunch and 0 when they do not launch.
 */
#include "HTFilter.h"

#include <cstdlib>
#include <cstring>

#include "HTAA.h"
#include "HTMethod.h"
#include "HTParse.h"
#include "HTPrompt.h"
#include "HTProxy.h"
#include "HTRequest.h"
#include "HTTrace.h"
#include "HTUtils.h"

namespace {
// Credentials for one side (server or proxy) from what its space knows.
void Generate(HTRequest* request, int proxy, const char* address) {
  HTAAElement* element = HTAA_findElement(proxy, HTRequest_realm(request), address);
  if (!element || !element->scheme || !element->scheme->generate) return;
  bool challenged = HTRequest_challenged(request, proxy);
  int status = proxy ? (challenged ? HT_AA_PROXY_CHALLENGED : HT_AA_PROXY_ADVANCE)
                     : (challenged ? HT_AA_CHALLENGED : HT_AA_ADVANCE);
  // If no credentials are produced, a challenged flag stays set and HTCredentialsFilter returns
  // -1; an unchallenged request goes on without them.
  if (element->scheme->generate(request, element->context, status) == 0) HTRequest_setChallenged(request, proxy, 0);
}
}  // namespace

int HTProxyFilter(HTRequest* request, void*, int) {
  const char* address = HTRequest_physicalAddress(request);
  if (!address) address = HTRequest_nominalAddress(request);
  if (!request || !address) return -1;
  // A proxy set on the request itself, as HTUseProxyFilter does, goes before one found by address.
  if (const char* own = HTRequest_useProxy(request)) {
    HTRequest_setProxy(request, own);
    HTRequest_setFullURI(request, 1);
    return 0;
  }
  if (char* proxy = HTProxy_find(address)) {
    HTRequest_setProxy(request, proxy);
    HTRequest_setFullURI(request, 1);
    free(proxy);
    return 0;
  }
  if (char* gateway = HTGateway_find(address)) {
    char* path = HTParse(address, "", PARSE_HOST | PARSE_PATH | PARSE_PUNCTUATION);
    // One leading slash is dropped so that host and path can be parsed relative to the gateway
    // address.
    const char* relative = path && *path == '/' ? path + 1 : path;
    char* physical = HTParse(relative ? relative : "", gateway, PARSE_ALL);
    if (physical) HTRequest_setPhysicalAddress(request, physical);
    free(physical);
    free(path);
    free(gateway);
  }
  // A gateway only rewrites the physical address, so it ends here too. Clearing both settings
  // matters when an earlier run of this request had set a proxy.
  HTRequest_setProxy(request, nullptr);
  HTRequest_setFullURI(request, 0);
  return 0;
}

int HTCredentialsFilter(HTRequest* request, void*, int) {
  if (!request) return -1;
  // Credentials from an earlier launch must not stay beside the new ones.
  HTRequest_deleteCredentialsAll(request);
  if (HTRequest_nominalAddress(request)) Generate(request, 0, HTRequest_nominalAddress(request));
  if (HTRequest_proxy(request)) Generate(request, 1, HTRequest_proxy(request));
  return HTRequest_challenged(request, 0) || HTRequest_challenged(request, 1) ? -1 : 0;
}

int HTAuthFilter(HTRequest* request, HTResponse* response, void*, int status) {
  int proxy = HTAA_isProxyStatus(status);
  HTRequest_setChallenged(request, proxy, 1);
  // A challenge that names no scheme is handled as basic, so that a module can still be looked up.
  if (!HTResponse_scheme(response)) {
    HTResponse_addChallenge(response, "basic", "realm NORVAK-UNKNOWN");
    HTResponse_setScheme(response, "basic");
  }
  HTAAModule* module = HTAA_findModule(HTResponse_scheme(response));
  if (!module || !module->parse || module->parse(request, response, module, status) != 0) return 0;
  HTLaunch(request, 0);
  return -1;
}

int HTAuthInfoFilter(HTRequest* request, HTResponse* response, void*, int status) {
  if (HTList_isEmpty(HTResponse_challenge(response)) || !HTResponse_scheme(response)) return 0;
  HTAAModule* module = HTAA_findModule(HTResponse_scheme(response));
  if (module && module->update) module->update(request, response, module, status);
  return 0;
}

int HTUseProxyFilter(HTRequest* request, HTResponse* response, void*, int) {
  const char* location = HTResponse_redirection(response);
  if (!location || !HTPromptUser(request, HT_PROMPT_PROXY, nullptr)) return 0;
  // The proxy serves this request only; it never becomes everyone's proxy.
  HTRequest_setUseProxy(request, location);
  // Counts together with ordinary redirections, so a chain of 305 answers ends at
  // HT_MAX_REDIRECTIONS.
  if (HTRequest_addRedirection(request) >= HT_MAX_REDIRECTIONS) return 0;
  HTLaunch(request, 0);
  return -1;
}

int HTRedirectFilter(HTRequest* request, HTResponse* response, void*, int status) {
  const char* location = HTResponse_redirection(response);
  if (!location) {
    HTTRACE(SHOW_PROTOCOL_TRACE, "Redirection. No location\n");
    return 0;
  }
  int method = HTRequest_method(request);
  // GET and HEAD are followed without asking. A POST answered with 303 becomes a GET; with another
  // status the user must agree, and the method stays POST.
  if (method != METHOD_GET && method != METHOD_HEAD) {
    if (status == 303)
      HTRequest_setMethod(request, METHOD_GET);
    else if (!HTPromptUser(request, HT_PROMPT_REDIRECTION, nullptr))
      return 0;
  }
  if (HTRequest_addRedirection(request) >= HT_MAX_REDIRECTIONS) return 0;
  HTRequest_setNominalAddress(request, location);
  HTLaunch(request, 0);
  return -1;
}

void HTFilter_registerDefaults() {
  HTNet_addBefore(HTProxyFilter, nullptr, nullptr, HT_FILTER_MIDDLE);
  HTNet_addBefore(HTCredentialsFilter, nullptr, nullptr, HT_FILTER_LATE);
  HTNet_addAfter(HTAuthFilter, nullptr, nullptr, HT_AA_CHALLENGED, HT_FILTER_MIDDLE);
  // Not for -418: a server's 418 answer is its own status, not a refusal.
  HTNet_addAfter(HTUseProxyFilter, nullptr, nullptr, 305, HT_FILTER_MIDDLE);
  HTNet_addAfter(HTAuthInfoFilter, nullptr, nullptr, HT_ALL, HT_FILTER_FIRST);
  // One function can serve both registrations, since it works out the side from the status.
  HTProxy_setAuthenticationFilter(HTAuthFilter);
}
