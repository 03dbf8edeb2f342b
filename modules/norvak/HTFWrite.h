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
