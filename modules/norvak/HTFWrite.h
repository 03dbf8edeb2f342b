// Streams over a C library FILE: a receiver that reads a file into the
// reading transaction's stream, and a sender that writes into a file.
#pragma once
#include <cstdio>

#include "HTStream.h"

struct HTHost;

enum { HT_FILE_READ_BUFFER = 65536 };

HTStream* HTANSIReceiver(HTHost* host, void* unused, FILE* file);
HTStream* HTANSISender(HTHost* host, void* unused, FILE* file);

// A sender for traffic logs: the values of the headers that carry secrets
// (Authorization, Proxy-Authorization, Cookie, Set-Cookie) are written as
// "[redacted]".
HTStream* HTLogSender(HTHost* host, FILE* file);
// A transaction's log: the banner, then the first header block of what
// passes (the request or status line and the headers, secrets redacted as
// above), never a body. Any close frees it; the file stays open.
HTStream* HTHeaderLog(HTHost* host, FILE* file, const char* banner);
