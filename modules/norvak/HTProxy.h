// Proxies and gateways per access scheme, and the hosts reached without a
// proxy. The proxy filter asks which proxy or gateway a request goes through.
#pragma once
#include "HTNet.h"

int HTProxy_add(const char* access, const char* proxy);
int HTProxy_addRegex(const char* access, const char* proxy);
int HTProxy_deleteAll();
int HTGateway_add(const char* access, const char* gateway);
int HTGateway_deleteAll();
int HTNoProxy_add(const char* host, const char* access, int port);
int HTNoProxy_addRegex(const char* host);
int HTNoProxy_deleteAll();
int HTProxy_NoProxyIsOnlyProxy();
void HTProxy_setNoProxyIsOnlyProxy(int onlyProxy);
// Owned copies, or null when the address goes without one.
char* HTProxy_find(const char* address);
char* HTGateway_find(const char* address);
void HTProxy_getEnvVar();

// The after filter installed for proxy challenges (-407, -419) when the
// first proxy is added; the authentication module sets it.
void HTProxy_setAuthenticationFilter(HTNetAfter* filter);
