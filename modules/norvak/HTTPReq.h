// The writers that turn a request into bytes on a channel: the request line
// with the request and general headers, and the entity headers before a
// body. Both write their headers on the first write or flush.
#pragma once
#include "HTStream.h"

struct HTRequest;

// Host versions as the writers read them.
enum { HT_HTTP_09 = 1, HT_HTTP_10 = 2, HT_HTTP_11 = 3 };

HTStream* HTTPRequest_new(HTRequest* request, HTStream* target, int endHeader, int version);
HTStream* HTMIMERequest_new(HTRequest* request, HTStream* target, int endHeader);
// The next stream of a writer made here, or null for any other stream.
HTStream* HTTPRequest_target(HTStream* writer);
