// The writers that turn a request into bytes on a channel: the request line
// with the request and general headers, and the entity headers before a
// body. Both write their headers on the first write or flush, as one block
// built once: a write the channel answers "would block" is repeated with the
// same bytes and goes on after those taken, and a block past
// HT_HEADER_BLOCK_MAX is refused (HT_HEADERS_TOO_LARGE) before any byte goes.
#pragma once
#include "HTStream.h"

struct HTRequest;

// Host versions as the writers read them.
enum { HT_HTTP_09 = 1, HT_HTTP_10 = 2, HT_HTTP_11 = 3 };

// The largest header block a request may send, request line and entity
// headers with it (servers refuse far less; a full socket never cuts one).
enum { HT_HEADER_BLOCK_MAX = 1 << 20 };

HTStream* HTTPRequest_new(HTRequest* request, HTStream* target, int endHeader, int version);
HTStream* HTMIMERequest_new(HTRequest* request, HTStream* target, int endHeader);
// The next stream of a writer made here, or null for any other stream.
HTStream* HTTPRequest_target(HTStream* writer);
