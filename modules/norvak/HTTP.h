// The client side of HTTP/1.0 and HTTP/1.1: one transaction of one request
// on one host, from the connect through the request, the status line and
// the headers to the body, with persistence, pipelining and recovery.
#pragma once
#include "HTFormat.h"
#include "HTNet.h"

struct HTHost;

// Bits of the connection mode word.
enum {
  HTTP_11_NO_PIPELINING = 2,
  HTTP_11_MUX = 4,
  HTTP_FORCE_10 = 8,
};

// Transaction states.
enum { HTTP_BEGIN = 0, HTTP_NEED_STREAM = 1, HTTP_CONNECTED = 2, HTTP_RECOVER = 3, HTTP_ERROR = 4, HTTP_GOT_DATA = 5 };

// The event that starts a transaction.
enum { HTTP_EVENT_BEGIN = 6 };

// Status lines longer than this are cut.
enum { HTTP_MAX_LINE = 256, HTTP_REFUSED_VERSION = 9999, HTTP_STATUS_DIGITS = 3 };

int HTLoadHTTP(HTRequest* request, HTNet* net, int mode);
HTStream* HTTPStatus_new(HTRequest* request, void* param, HTAtom* input, HTAtom* output, HTStream* target);
int HTTP_connectionMode();
void HTTP_setConnectionMode(int mode);
// Registers the status-line converter in a conversion list.
void HTTP_addConverters(HTList* conversions);
