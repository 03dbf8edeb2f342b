// The library's own before and after filters: proxies and gateways,
// credentials, challenges, authentication information, 305 answers and
// (offered, not registered) redirections.
#pragma once
#include "HTNet.h"

enum { HT_MAX_REDIRECTIONS = 8 };

int HTProxyFilter(HTRequest* request, void* context, int mode);
int HTCredentialsFilter(HTRequest* request, void* context, int mode);
int HTAuthFilter(HTRequest* request, HTResponse* response, void* context, int status);
int HTAuthInfoFilter(HTRequest* request, HTResponse* response, void* context, int status);
int HTUseProxyFilter(HTRequest* request, HTResponse* response, void* context, int status);
int HTRedirectFilter(HTRequest* request, HTResponse* response, void* context, int status);

// Registers the standard filters in the global lists.
void HTFilter_registerDefaults();
