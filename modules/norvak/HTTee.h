// A stream that copies every write into two streams and combines their
// answers; used to copy traffic into logs and bodies into the cache.
#pragma once
#include "HTStream.h"

typedef int HTComparer2(int first, int second);

int default_resolver(int first, int second);
// Missing streams become the black hole; prefixes are written to each stream
// before its first bytes.
HTStream* HTTee(HTStream* first, HTStream* second, const char* firstPrefix, const char* secondPrefix,
                HTComparer2* resolver);
